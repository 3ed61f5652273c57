// A stand-in for the engine library that records every call of the nine exports, in order, as
// text such as "Server_Initialize(2,110,1)" or "MailBox_State(2,1,admin,vorpa)". A TLS text buffer
// is written as "buffer".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#define FAKE_ENGINE_API __attribute__((visibility("default")))

FAKE_ENGINE_API std::vector<std::string> fakeEngineCalls();
FAKE_ENGINE_API void fakeEngineReset();

// The calls made since the last look; the record starts afresh.
inline std::vector<std::string> fakeEngineTakeCalls() {
    std::vector<std::string> calls = fakeEngineCalls();
    fakeEngineReset();
    return calls;
}

// What Server_Version answers (1410 unless set).
FAKE_ENGINE_API void fakeEngineSetVersion(int32_t version);
// What MailBox_State's count operation stores (0 unless set).
FAKE_ENGINE_API void fakeEngineSetMessageCount(int32_t count);
// A port that cannot be opened: Server_Initialize on it answers -1 (every port opens unless set).
FAKE_ENGINE_API void fakeEngineRefusePort(int32_t port);

// What the TLS fingerprint and export operations answer while the certificate pair is usable.
inline constexpr const char* fakeEngineFingerprint =
    "00:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:"
    "10:11:12:13:14:15:16:17:18:19:1A:1B:1C:1D:1E:1F";
// A certificate pair that cannot be used, for `reason`: the fingerprint and export operations fail
// with it, and so does the start of a server whose TLS mode or implicit-TLS port is set.
FAKE_ENGINE_API void fakeEngineRefuseTlsPair(const char* reason);

// Fault rules are recorded as "MailBox_State(2,9,<text>,buffer)" and taken, except a text with a
// line starting with "bogus": that is refused with this reason, naming its line as the engine does.
inline constexpr const char* fakeEngineBadRuleWord = "bogus";
inline constexpr const char* fakeEngineBadRuleReason =
    "expected a server (smtp or pop3), found \"bogus\"";

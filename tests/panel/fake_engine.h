// A stand-in for the engine library that records every call of the nine exports, in order, as
// text such as "Server_Initialize(2,110,1)" or "MailBox_State(2,1,admin,vorpa)".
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

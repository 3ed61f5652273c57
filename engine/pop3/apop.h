// The APOP login (RFC 1939): the greeting's timestamp and the check of the client's digest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marrowin {

// "<%d.%ld@kestrevane>": process id x 256 + thread id, then the low 32 bits of the time, both as
// signed 32-bit numbers. Different threads in the same second get different timestamps.
std::string makeApopTimestamp(uint32_t processId, uint32_t threadId, int64_t unixSeconds);
// The same for the calling thread, now.
std::string makeApopTimestamp();

// True when digest is exactly the lower-case hex MD5 of the timestamp followed by the password.
bool checkApopDigest(std::string_view timestamp, std::string_view password,
                     std::string_view digest);

}  // namespace marrowin

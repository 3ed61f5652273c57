// Time-stamped identifiers: the CRAM-MD5 challenge and the unique names of stored messages.
// A seed of 0 stands for the calling thread's id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace libraly {

// "<YYYYMMDDhhmmss.SSSSSSSSSSS@domain>" in UTC. output needs 64 + strlen(domain) bytes.
void makeMessageId(char* output, uint32_t seed, const char* domain);
// "YYYYMMDDhhmmss.SSSSSSSSSSS" in local time, 26 characters. output needs 32 bytes.
void makeUniqueName(char* output, uint32_t seed);

std::string makeMessageId(uint32_t seed, std::string_view domain);
std::string makeUniqueName(uint32_t seed);

}  // namespace libraly

// Base64 with the RFC 4648 alphabet. Decoding is lenient and never fails: characters outside the
// alphabet, padding and line ends all count as zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace libraly {

// Writes the encoding of length input bytes and a NUL; returns the number of characters.
// output needs 4 * ((length + 2) / 3) + 1 bytes.
size_t base64Encode(char* output, size_t length, const void* input);
// Decodes the groups of 4 characters that start within length, then writes a NUL; returns
// 3 * groups. Reads only the length given: a short final group is filled with zero bits.
// output needs 3 * ((length + 3) / 4) + 1 bytes.
size_t base64Decode(uint8_t* output, size_t length, const char* input);

std::string base64Encode(std::string_view bytes);
// All 3 * groups decoded bytes, zero bytes from padding and line ends included.
std::string base64Decode(std::string_view text);

// True if text is base64 and nothing else (RFC 4648, 4): characters of the alphabet, then at
// most two "=" that complete the last group of 4. The padding may be left out, as long as no
// single character stands alone in the last group. The empty text is valid.
bool isBase64(std::string_view text);

}  // namespace libraly

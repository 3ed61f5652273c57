/*
 * Encodes bytes as base64 text, decodes it back, and tests whether a text is well-formed base64.
 * The pointer versions write into the caller's buffer and end it with a NUL. The std::string
 * wrappers make a buffer of encodedSize or decodedSize plus one byte for that NUL, then shrink it
 * to the count returned. Decoding never rejects input; isBase64 is the separate, strict check.
 */
#include "Libraly/base64.h"

namespace libraly {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Anything outside the alphabet, "=" and line ends included, is worth zero bits.
constexpr uint32_t sextet(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0' + 52);
    if (c == '+') return 62;
    if (c == '/') return 63;
    return 0;
}

constexpr bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Four characters for each started group of 3 bytes: 4 bytes give 4 * 2 = 8.
size_t encodedSize(size_t length) {
    return 4 * ((length + 2) / 3);
}
// Three bytes for each started group of 4 characters, the same groups base64Decode walks: 5
// characters give 6 bytes.
size_t decodedSize(size_t length) {
    return 3 * ((length + 3) / 4);
}

}  // namespace

size_t base64Encode(char* output, size_t length, const void* input) {
    const auto* bytes = static_cast<const uint8_t*>(input);
    char* out = output;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group =
            (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    const size_t rest = length - i;
    // One or two leftover bytes are zero-filled into a group and padded with "=": the single byte
    // 0x4D gives sextets 19 and 16, so "TQ==".
    if (rest > 0) {
        const uint32_t group =
            (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
    return static_cast<size_t>(out - output);
}

size_t base64Decode(uint8_t* output, size_t length, const char* input) {
    uint8_t* out = output;
    for (size_t start = 0; start < length; start += 4) {
        // A final group cut short by the length reads as if padded with zero bits; nothing
        // past the length is touched.
        uint32_t group = 0;
        // Padding decodes as zero bits, so "TQ==" builds group 0x4D0000 and yields the bytes 0x4D,
        // 0, 0; padded input does not shorten the returned length.
        for (size_t k = 0; k < 4; ++k) {
            const size_t at = start + k;
            group = (group << 6) | (at < length ? sextet(input[at]) : 0);
        }
        *out++ = static_cast<uint8_t>(group >> 16);
        *out++ = static_cast<uint8_t>(group >> 8);
        *out++ = static_cast<uint8_t>(group);
    }
    *out = 0;
    return static_cast<size_t>(out - output);
}

std::string base64Encode(std::string_view bytes) {
    std::string text(encodedSize(bytes.size()) + 1, '\0');
    text.resize(base64Encode(text.data(), bytes.size(), bytes.data()));
    return text;
}

std::string base64Decode(std::string_view text) {
    std::string bytes(decodedSize(text.size()) + 1, '\0');
    bytes.resize(base64Decode(reinterpret_cast<uint8_t*>(bytes.data()), text.size(), text.data()));
    return bytes;
}

bool isBase64(std::string_view text) {
    size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // More than two trailing "=" can never complete a group of 4.
    if (padding > 2) return false;
    const std::string_view data = text.substr(0, text.size() - padding);
    for (char c : data) {
        if (!inAlphabet(c)) return false;
    }
    // Padded text must be whole groups: "TQ==" passes, "TQ=" fails.
    if (padding > 0) return text.size() % 4 == 0;
    // Unpadded: a last group of one character carries no whole byte.
    return data.size() % 4 != 1;
}

}  // namespace libraly

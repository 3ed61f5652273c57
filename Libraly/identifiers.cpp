#include "Libraly/identifiers.h"

#include <cstring>

#include "platform/clock.h"

namespace libraly {

namespace {

// 64 symbols for 6 bits; the last two repeat letters so that every symbol stays alphanumeric.
constexpr char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789AX";

constexpr size_t kSuffixLength = 11;
constexpr size_t kStampLength = 14;  // YYYYMMDDhhmmss

char idChar(uint32_t value) {
    return kIdChars[value & 63];
}

// Mixes the seed and the millisecond (X) with the process and the tick count (Y), so names made
// in the same second by different threads or processes differ.
void writeSuffix(char* out, uint32_t seed, int millisecond) {
    if (seed == 0) seed = platform::kernelThreadId();
    const uint32_t x = (seed << 16) + static_cast<uint32_t>(millisecond);
    const uint32_t y = (platform::processId() << 16) + platform::tickCount();
    out[0] = idChar(y >> 28);
    out[1] = idChar(y >> 22);
    out[2] = idChar(y >> 16);
    out[3] = idChar(y >> 10);
    out[4] = idChar(y >> 4);
    out[5] = idChar((x >> 30) + (y << 4));
    out[6] = idChar(x >> 24);
    out[7] = idChar(x >> 18);
    out[8] = idChar(x >> 12);
    out[9] = idChar(x >> 6);
    out[10] = idChar(x);
}

// Writes "YYYYMMDDhhmmss." and the suffix, NUL-terminated; returns the characters written.
size_t writeStampAndSuffix(char* out, const platform::DateTime& time, uint32_t seed) {
    // Each field is reduced to its width so the stamp is always 14 digits.
    const int fields[] = {time.year % 10000, time.month % 100,  time.day % 100,
                          time.hour % 100,   time.minute % 100, time.second % 100};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    size_t at = 0;
    for (size_t f = 0; f < 6; ++f) {
        int value = fields[f] < 0 ? 0 : fields[f];
        for (int w = widths[f] - 1; w >= 0; --w) {
            out[at + static_cast<size_t>(w)] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        at += static_cast<size_t>(widths[f]);
    }
    out[at++] = '.';
    writeSuffix(out + at, seed, time.millisecond);
    at += kSuffixLength;
    out[at] = '\0';
    return at;
}

}  // namespace

void makeMessageId(char* output, uint32_t seed, const char* domain) {
    output[0] = '<';
    size_t at = 1 + writeStampAndSuffix(output + 1, platform::utcTime(), seed);
    output[at++] = '@';
    const size_t domainLength = std::strlen(domain);
    std::memcpy(output + at, domain, domainLength);
    at += domainLength;
    output[at++] = '>';
    output[at] = '\0';
}

void makeUniqueName(char* output, uint32_t seed) {
    writeStampAndSuffix(output, platform::localTime(), seed);
}

std::string makeMessageId(uint32_t seed, std::string_view domain) {
    char stamp[kStampLength + 1 + kSuffixLength + 1];
    writeStampAndSuffix(stamp, platform::utcTime(), seed);
    std::string id;
    id.reserve(sizeof stamp + domain.size() + 3);
    id += '<';
    id += stamp;
    id += '@';
    id += domain;
    id += '>';
    return id;
}

std::string makeUniqueName(uint32_t seed) {
    char name[32];
    makeUniqueName(name, seed);
    return name;
}

}  // namespace libraly

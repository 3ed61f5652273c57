// The time-stamped identifiers: their shape, the clock each one reads, and where the seed goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Libraly/identifiers.h"
#include "platform/clock.h"

namespace {

bool isIdChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "YYYYMMDDhhmmss.SSSSSSSSSSS"
void expectStampAndSuffix(const std::string& text) {
    ASSERT_EQ(text.size(), 26u) << text;
    for (size_t i = 0; i < 14; ++i)
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(text[i]))) << text;
    EXPECT_EQ(text[14], '.') << text;
    for (size_t i = 15; i < 26; ++i) EXPECT_TRUE(isIdChar(text[i])) << text;
}

std::string stampOf(const platform::DateTime& t) {
    char text[64];
    snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
    return text;
}

constexpr char kIdChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789AX";

TEST(Identifiers, UniqueNameIsFourteenDigitsDotElevenCharacters) {
    for (uint32_t seed : {0u, 1u, 0x1234u, 0xffffu, 0xffffffffu}) {
        SCOPED_TRACE(seed);
        expectStampAndSuffix(libraly::makeUniqueName(seed));
        char raw[32];
        std::memset(raw, '#', sizeof raw);
        libraly::makeUniqueName(raw, seed);
        EXPECT_EQ(strlen(raw), 26u);
        expectStampAndSuffix(raw);
    }
}

TEST(Identifiers, MessageIdWrapsTheNameInBracketsWithTheDomain) {
    for (const char* domain :
         {"kestrevane.example", "", "a.very.long.domain.name.that.goes.on.example"}) {
        SCOPED_TRACE(domain);
        const std::string id = libraly::makeMessageId(0x42u, domain);
        ASSERT_EQ(id.size(), 1 + 26 + 1 + strlen(domain) + 1) << id;
        EXPECT_EQ(id.front(), '<');
        expectStampAndSuffix(id.substr(1, 26));
        EXPECT_EQ(id.substr(27), "@" + std::string(domain) + ">");

        std::string raw(64 + strlen(domain), '#');
        libraly::makeMessageId(raw.data(), 0x42u, domain);
        EXPECT_EQ(strlen(raw.c_str()), id.size());
        EXPECT_EQ(raw[0], '<');
        expectStampAndSuffix(raw.substr(1, 26));
        EXPECT_EQ(raw.substr(27, id.size() - 27), id.substr(27));
    }
}

// With a zone far from UTC, the unique name must carry local time and the message id UTC.
TEST(Identifiers, UniqueNameUsesLocalTimeAndMessageIdUtc) {
    const char* saved = getenv("TZ");
    const std::string savedZone = saved ? saved : "";
    setenv("TZ", "MRW-05:45", 1);  // UTC+5:45
    tzset();

    const std::string localBefore = stampOf(platform::localTime());
    const std::string utcBefore = stampOf(platform::utcTime());
    const std::string name = libraly::makeUniqueName(7);
    const std::string id = libraly::makeMessageId(7, "x");
    const std::string localAfter = stampOf(platform::localTime());
    const std::string utcAfter = stampOf(platform::utcTime());

    if (saved) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();

    EXPECT_LE(localBefore, name.substr(0, 14));
    EXPECT_GE(localAfter, name.substr(0, 14));
    EXPECT_LE(utcBefore, id.substr(1, 14));
    EXPECT_GE(utcAfter, id.substr(1, 14));
}

// The low half of the suffix is (seed << 16) + milliseconds, six bits per character.
TEST(Identifiers, SeedAndMillisecondsLandInTheSuffix) {
    const uint32_t seed = 0x1234;
    const std::string name = libraly::makeUniqueName(seed);
    EXPECT_EQ(name[21], kIdChars[(seed >> 8) & 63]);
    EXPECT_EQ(name[22], kIdChars[(seed >> 2) & 63]);
    EXPECT_EQ(name[23], kIdChars[(seed & 3) << 4]);  // milliseconds stay below bit 12
    const int high = static_cast<int>(strchr(kIdChars, name[24]) - kIdChars);
    const int low = static_cast<int>(strchr(kIdChars, name[25]) - kIdChars);
    EXPECT_LT(high * 64 + low, 1000);
}

TEST(Identifiers, SeedZeroStandsForTheCallingThread) {
    const std::string byZero = libraly::makeUniqueName(0);
    const std::string byThread = libraly::makeUniqueName(platform::kernelThreadId());
    EXPECT_EQ(byZero.substr(21, 3), byThread.substr(21, 3));
    const std::string idByZero = libraly::makeMessageId(0, "d");
    const std::string idByThread = libraly::makeMessageId(platform::kernelThreadId(), "d");
    EXPECT_EQ(idByZero.substr(22, 3), idByThread.substr(22, 3));
}

}  // namespace

// Base64: RFC 4648 encoding and the lenient decoder that never fails and never reads past its
// input.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Libraly/base64.h"

namespace {

using namespace std::string_literals;

TEST(Base64Encode, Rfc4648VectorsAndPadding) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\xfd", "//79"},
        {"\0\0"s, "AAA="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(libraly::base64Encode(c.bytes), c.text);

        char out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(libraly::base64Encode(out, c.bytes.size(), c.bytes.data()), strlen(c.text));
        EXPECT_STREQ(out, c.text);
    }
}

TEST(Base64, EveryByteValueAndLengthRoundTrips) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 37 + 11);
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const std::string text = libraly::base64Encode(std::string_view(bytes).substr(0, length));
        ASSERT_EQ(text.size() % 4, 0u);
        const std::string back = libraly::base64Decode(text);
        // Padding decodes as zero bytes, so the round trip gives the bytes and then zeros.
        ASSERT_EQ(back.size(), text.size() / 4 * 3);
        ASSERT_EQ(back.substr(0, length), bytes.substr(0, length)) << "length " << length;
        ASSERT_EQ(back.find_first_not_of('\0', length), std::string::npos);
    }
}

TEST(Base64Decode, PaddingAndLineEndsBecomeZeroBytes) {
    EXPECT_EQ(libraly::base64Decode("TQ==\r\n"), "M\0\0\0\0\0"s);
    EXPECT_EQ(libraly::base64Decode("TWE=\r\n"), "Ma\0\0\0\0"s);
    EXPECT_EQ(libraly::base64Decode("TWFu\r\n"), "Man\0\0\0"s);
}

TEST(Base64Decode, InvalidCharactersCountAsZeroBits) {
    EXPECT_EQ(libraly::base64Decode("T!Fu"), "L\x01n"s);  // as if "TAFu"
    EXPECT_EQ(libraly::base64Decode("*#-."), "\0\0\0"s);
    EXPECT_EQ(libraly::base64Decode("\x80\xff\0A"s), "\0\0\0"s);
}

TEST(Base64Decode, RawFormWritesBytesThenNulAndReturnsGroupBytes) {
    uint8_t out[16];
    std::memset(out, '#', sizeof out);
    const char text[] = "AGFkbWluAHNlY3JldA==";  // "\0admin\0secret"
    const size_t written = libraly::base64Decode(out, strlen(text), text);
    EXPECT_EQ(written, 15u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 13), "\0admin\0secret"s);
    EXPECT_EQ(out[13], 0);
    EXPECT_EQ(out[14], 0);
    EXPECT_EQ(out[15], 0);  // the NUL after the 15 bytes
}

// The input sits at the very end of a heap block, so ASan reports any read past its length.
// A short final group decodes as if filled up with zero bits.
TEST(Base64Decode, ShortFinalGroupIsReadOnlyWithinTheInput) {
    for (const char* text : {"TWFuT", "TWFuTW", "TWFuTWE", "T"}) {
        SCOPED_TRACE(text);
        const size_t length = strlen(text);
        auto input = std::make_unique<char[]>(length);
        std::memcpy(input.get(), text, length);

        const std::string padded = std::string(text) + std::string(4 - length % 4, '=');
        const std::string expected = libraly::base64Decode(padded);

        uint8_t out[16];
        const size_t written = libraly::base64Decode(out, length, input.get());
        ASSERT_EQ(written, expected.size());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), written), expected);
        EXPECT_EQ(out[written], 0);
        EXPECT_EQ(libraly::base64Decode(std::string_view(input.get(), length)), expected);
    }
}

TEST(IsBase64, AlphabetThenPaddingThatCompletesTheLastGroup) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},        {"TWFu", true},
        {"TWE=", true},    {"TQ==", true},
        {"TWE", true},  // padding left out
        {"TQ", true},      {"AGJvYgB0d28=", true},
        {"+/+/", true},    {"T", false},                 // one character is no whole byte
        {"TWFuT", false},  {"AGJvYgB0d28=junk", false},  // padding in the middle
        {"TQ=", false},    {"TQ===", false},
        {"T===", false},   {"=", false},
        {"====", false},   {"TWFu\r\n", false},  // a line end is not part of the text
        {"TW Fu", false},  {"TW-u", false},
        {"TWF\0"s, false}, {"*", false},
    };
    for (const Case& c : cases) EXPECT_EQ(libraly::isBase64(c.text), c.valid) << c.text;
}

TEST(Base64Decode, EmptyInputGivesNothing) {
    uint8_t out[1] = {'#'};
    EXPECT_EQ(libraly::base64Decode(out, 0, ""), 0u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(libraly::base64Decode(""), "");
}

}  // namespace

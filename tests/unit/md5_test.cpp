// MD5 and HMAC-MD5 against the published vectors, streaming behaviour, and independence from
// the size of the OpenMP team.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Libraly/hmac_md5.h"
#include "Libraly/md5.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

using libraly::CMD5;

// A message paired with its expected lowercase hex digest.
struct DigestCase {
    std::string message;
    const char* hex;
};

// Byte i is i*7+1 cut to a char, so the bytes repeat every 256 and include zeros. For example, i =
// 73 gives 512, which becomes 0.
std::string pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    return bytes;
}

// Byte i is i modulo 256, so counting(128) holds the bytes 0x00 through 0x7f.
std::string counting(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i);
    return bytes;
}

// RFC 1321 A.5, then lengths around the padding and block boundaries.
std::vector<DigestCase> digestCases() {
    // The 55/56/63/64 lengths straddle the padding limit. 55 message bytes, one pad byte and an
    // 8-byte length total exactly 64, while 56 bytes need a second block.
    return {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},  // count fits this block
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},  // padding spills
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},  // one whole block
        {counting(128), "37eff01866ba3f538421b30b7cbefcac"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
}

// Hashes the whole message in one Append; the chunked and streaming tests compare against this.
std::string hexOf(const std::string& message) {
    CMD5 md5;
    md5.Append(message.data(), message.size());
    return md5.hexDigest();
}

void expectPublishedDigests() {
    for (const auto& c : digestCases()) {
        // The trace tags each failure with the message length, because some messages are too long
        // to print.
        SCOPED_TRACE("length " + std::to_string(c.message.size()));
        EXPECT_EQ(hexOf(c.message), c.hex);
    }
}

TEST(Md5, ReproducesPublishedDigests) {
    expectPublishedDigests();
}

TEST(Md5, HexDigestOfMatchesTheClass) {
    EXPECT_EQ(libraly::hexDigestOf("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
}

TEST(Md5, DigestBytesAndHexAgree) {
    CMD5 md5;
    md5.Append("abc", 3);
    const uint8_t expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                  0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    // digest gives the 16 raw bytes, and hexDigest gives the same bytes as 32 lowercase hex
    // characters.
    EXPECT_EQ(0, memcmp(md5.digest(), expected, sizeof expected));
    EXPECT_STREQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

// Any way of cutting a message into Append calls gives the digest of the whole.
TEST(Md5, ChunkedAppendsMatchOneAppend) {
    const std::string message = pattern(1000);
    const std::string whole = hexOf(message);
    // The chunk sizes cover single bytes and sizes just under, at and just over the 64-byte block.
    // 999 leaves a 1-byte final Append.
    for (size_t chunk : {1, 3, 55, 63, 64, 65, 200, 999}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        CMD5 md5;
        for (size_t at = 0; at < message.size(); at += chunk) {
            md5.Append(message.data() + at, std::min(chunk, message.size() - at));
        }
        EXPECT_EQ(md5.hexDigest(), whole);
    }
}

TEST(Md5, DigestReadMidStreamThenAppendContinuesTheMessage) {
    CMD5 md5;
    md5.Append("a", 1);
    EXPECT_STREQ(md5.hexDigest(), "0cc175b9c0f1b6a831c399e269772661");
    md5.Append("bc", 2);
    EXPECT_STREQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");

    // Same across a block boundary, with the digest read more than once in between.
    CMD5 long_;
    const std::string message = pattern(150);
    // The first 70 bytes fill one 64-byte block and leave 6 buffered. Reading the digest twice
    // must not disturb those 6 before the other 80 bytes arrive.
    long_.Append(message.data(), 70);
    long_.digest();
    long_.hexDigest();
    long_.Append(message.data() + 70, 80);
    EXPECT_EQ(long_.hexDigest(), hexOf(message));
}

TEST(Md5, FinalizeTwiceKeepsTheDigestAndTheStream) {
    CMD5 md5;
    md5.Append("a", 1);
    // A second finalize must give the same digest as one, and it must not close the stream to
    // further Appends.
    md5.finalize();
    md5.finalize();
    EXPECT_STREQ(md5.hexDigest(), "0cc175b9c0f1b6a831c399e269772661");
    md5.Append("bc", 2);
    EXPECT_STREQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, ResetStartsAFreshMessageEvenAfterADigest) {
    CMD5 md5;
    md5.Append("junk", 4);
    md5.hexDigest();
    // reset must discard both the appended bytes and the digest state left by the earlier read.
    md5.reset();
    md5.Append("abc", 3);
    EXPECT_STREQ(md5.hexDigest(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, EncodeAndDecodeAreLittleEndian) {
    const uint32_t words[2] = {0x04030201, 0xddccbbaa};
    uint8_t bytes[8];
    // The length is in bytes, so 8 covers two 32-bit words, each written lowest byte first.
    CMD5::encode(bytes, words, sizeof bytes);
    const uint8_t expected[8] = {0x01, 0x02, 0x03, 0x04, 0xaa, 0xbb, 0xcc, 0xdd};
    EXPECT_EQ(0, memcmp(bytes, expected, sizeof bytes));
    uint32_t back[2];
    CMD5::decode(back, bytes, sizeof bytes);
    EXPECT_EQ(back[0], words[0]);
    EXPECT_EQ(back[1], words[1]);
}

// RFC 2202 section 2; the last two use keys longer than a block.
TEST(HmacMd5, ReproducesRfc2202) {
    struct Case {
        std::string key, text;
        const char* hex;
    };
    std::string key4;
    // key4 is the bytes 1 through 25 in ascending order.
    for (char c = 1; c <= 25; ++c) key4 += c;
    const Case cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {key4, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    CMD5 md5;
    // The same object is reused for every case, so each hmacMd5 call must ignore whatever state
    // the previous call or this setup left behind.
    md5.Append("left over", 9);  // hmacMd5 must start from a clean object
    md5.hexDigest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // hmacMd5 takes the text before the key and leaves the result in md5, where hexDigest
        // reads it.
        libraly::hmacMd5(md5, c.text.data(), c.text.size(), c.key.data(), c.key.size());
        EXPECT_STREQ(md5.hexDigest(), c.hex);
    }
}

#ifdef _OPENMP
// Whole-block copies run on the team; the digests must not depend on its size.
TEST(Md5, DigestsDoNotDependOnTheThreadCount) {
    // The team size is saved here and restored at the end, so later tests run with the same
    // setting.
    const int before = omp_get_max_threads();
    const std::string message = pattern(1000);
    const std::string expected = hexOf(message);
    // Team sizes 1 and 2 must give identical digests, both for the published vectors and for a
    // 1000-byte message appended as 3 bytes then 997.
    for (int threads : {1, 2}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        omp_set_num_threads(threads);
        expectPublishedDigests();
        CMD5 md5;
        md5.Append(message.data(), 3);  // leaves the buffer part-filled for the long copy
        md5.Append(message.data() + 3, message.size() - 3);
        EXPECT_EQ(md5.hexDigest(), expected);
    }
    omp_set_num_threads(before);
}
#endif

}  // namespace

#include "engine/pop3/apop.h"

#include <gtest/gtest.h>

namespace marrowin {
namespace {

// The example exchange of RFC 1939, section 7.
constexpr std::string_view kTimestamp = "<1896.697170952@dbc.mtview.ca.us>";
constexpr std::string_view kPassword = "tanstaaf";
constexpr std::string_view kDigest = "c4c9334bac560ecc979e58001b3e22fb";

TEST(ApopTest, DigestMustBeExactLowerCaseHex) {
    EXPECT_TRUE(checkApopDigest(kTimestamp, kPassword, kDigest));
    EXPECT_FALSE(checkApopDigest(kTimestamp, kPassword, "C4C9334BAC560ECC979E58001B3E22FB"));
    EXPECT_FALSE(checkApopDigest(kTimestamp, kPassword, "c4c9334bac560ecc979e58001b3e22fb "));
    EXPECT_FALSE(checkApopDigest(kTimestamp, kPassword, "c4c9334bac560ecc979e58001b3e22f"));
    EXPECT_FALSE(checkApopDigest(kTimestamp, "tanstaaF", kDigest));
    EXPECT_FALSE(checkApopDigest(kTimestamp, kPassword, ""));
    // MD5 of the timestamp alone: what an unknown account's empty password gives.
    EXPECT_TRUE(checkApopDigest("<1.2@kestrevane>", "", "9d53f9a62d2df43ced7612ef0f886c95"));
}

TEST(ApopTest, TimestampUses32BitSignedArithmetic) {
    EXPECT_EQ(makeApopTimestamp(1000, 7, 1700000000), "<256007.1700000000@kestrevane>");
    // pid x 256 wraps past 2^31 and prints negative; so does a time past 2038.
    EXPECT_EQ(makeApopTimestamp(0x00800000u, 1, int64_t{0x80000001}),
              "<-2147483647.-2147483647@kestrevane>");
    EXPECT_EQ(makeApopTimestamp(1, 0, int64_t{0x100000005}), "<256.5@kestrevane>");
    EXPECT_NE(makeApopTimestamp(10, 1, 5), makeApopTimestamp(10, 2, 5));
    const std::string now = makeApopTimestamp();
    EXPECT_TRUE(now.starts_with("<") && now.ends_with("@kestrevane>")) << now;
}

}  // namespace
}  // namespace marrowin

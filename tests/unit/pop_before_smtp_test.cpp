/*
 * Tests the POP-before-SMTP list. Each POP3 login records its address with the time from an
 * injected clock. contains() is true while the entry is at most the window, 120 s here, old.
 * Expired entries go lazily: a lookup marks one, a later lookup or any login removes it.
 */
#include "engine/relay/pop_before_smtp.h"

#include <gtest/gtest.h>

namespace marrowin {
namespace {

class PopBeforeSmtpTest : public ::testing::Test {
  protected:
    Pop3LoginRecord login(const char* address, const char* user = "bob") {
        return Pop3LoginRecord{address, "host", 0, user};
    }

    int64_t now = 1'700'000'000;
    // The clock reads the fixture's now, so tests move time by hand.
    PopBeforeSmtpList list{120, [this] { return now; }};
};

TEST_F(PopBeforeSmtpTest, AnAddressCountsFor120SecondsAfterItsLogin) {
    EXPECT_FALSE(list.contains("127.0.0.1"));
    list.recordPop3Login(login("127.0.0.1"));
    EXPECT_TRUE(list.contains("127.0.0.1"));
    EXPECT_FALSE(list.contains("127.0.0.2"));
    // Addresses must match exactly; a longer address sharing the prefix does not count.
    EXPECT_FALSE(list.contains("127.0.0.10"));
    now += 120;
    // The window is inclusive: 120 s old still counts, 121 s does not.
    EXPECT_TRUE(list.contains("127.0.0.1"));
    now += 1;
    EXPECT_FALSE(list.contains("127.0.0.1"));
    // The lookup that found it too old marked it; the next one removes it.
    EXPECT_FALSE(list.contains("127.0.0.1"));
    EXPECT_EQ(list.size(), 0u);
}

TEST_F(PopBeforeSmtpTest, ASecondLoginRefreshesTheOneEntry) {
    list.recordPop3Login(login("::1", "bob"));
    now += 100;
    list.recordPop3Login(login("::1", "carol"));
    EXPECT_EQ(list.size(), 1u);
    // The refresh restarts the window, whatever user logged in.
    now += 120;  // 220 s after the first login, 120 s after the refresh
    EXPECT_TRUE(list.contains("::1"));
    now += 1;
    EXPECT_FALSE(list.contains("::1"));
}

TEST_F(PopBeforeSmtpTest, ALoginDropsExpiredEntriesOfOtherAddresses) {
    list.recordPop3Login(login("10.0.0.1"));
    now += 60;
    list.recordPop3Login(login("10.0.0.2"));
    now += 61;  // the first is 121 s old, the second 61 s
    list.recordPop3Login(login("10.0.0.3"));
    // The 121-second-old entry is dropped by the third login, leaving two.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_FALSE(list.contains("10.0.0.1"));
    EXPECT_TRUE(list.contains("10.0.0.2"));
    EXPECT_TRUE(list.contains("10.0.0.3"));
}

TEST_F(PopBeforeSmtpTest, AnExpiredAddressLoggingInAgainCountsAfresh) {
    list.recordPop3Login(login("10.0.0.1"));
    now += 200;
    EXPECT_FALSE(list.contains("10.0.0.1"));  // marked
    list.recordPop3Login(login("10.0.0.1"));
    EXPECT_TRUE(list.contains("10.0.0.1"));
    EXPECT_EQ(list.size(), 1u);
}

}  // namespace
}  // namespace marrowin

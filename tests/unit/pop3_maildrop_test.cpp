/*
 * Tests a POP3 maildrop opened over a MailStore. Opening checks the user name, then whether the
 * mailbox is already claimed, then the password. The claim is given back by release(), by the
 * destructor, or at once on a wrong password. An opened maildrop keeps a snapshot of the messages
 * that shares their texts with the store. Deletion marks stay in the snapshot, and refreshCounts()
 * recomputes the count and octet total from them.
 */
#include "engine/pop3/pop3_maildrop.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace marrowin {
namespace {

// The messages' sizes as a client receives them (RFC 1939, 11): "..two" is ".two", and the
// final "." line is not counted.
constexpr int64_t kSizes[] = {13, 14, 11};

// bob gets three messages in the order listed and carol none, so tests can check both a filled and
// an empty mailbox.
class Pop3MaildropTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store.setAccount("bob", "pw");
        store.setAccount("carol", "pw2");
        // The second text's stored length is 18 bytes; dropping the 3-byte end line and the
        // stuffed dot gives the 14 in kSizes.
        for (const char* text :
             {"A: 1\r\n\r\none\r\n.\r\n", "B: 2\r\n\r\n..two\r\n.\r\n", "C: 3\r\n\r\n3\r\n.\r\n"})
            store.send(1, text, "bob", 0);
    }

    MailStore store;
};

TEST_F(Pop3MaildropTest, OutcomesAndTheClaim) {
    Pop3Maildrop first;
    EXPECT_EQ(first.openMaildrop(store, "nobody", "pw", false), MaildropOutcome::UnknownUser);
    // Names are matched case for case: "Bob" does not find bob.
    EXPECT_EQ(first.openMaildrop(store, "Bob", "pw", false), MaildropOutcome::UnknownUser);
    EXPECT_EQ(first.openMaildrop(store, "bob", "PW", false), MaildropOutcome::WrongPassword);
    // A refused password gives the claim back at once.
    EXPECT_FALSE(store.findMailbox("bob")->inUse());
    EXPECT_EQ(first.openMaildrop(store, "bob", "pw", false), MaildropOutcome::Opened);
    EXPECT_TRUE(store.findMailbox("bob")->inUse());

    Pop3Maildrop second;
    // The first maildrop still holds bob, so a second opener is refused whatever password it
    // gives.
    EXPECT_EQ(second.openMaildrop(store, "bob", "pw", false), MaildropOutcome::Locked);
    // Locked is reported before the password is looked at, and does not steal the claim.
    EXPECT_EQ(second.openMaildrop(store, "bob", "wrong", false), MaildropOutcome::Locked);
    EXPECT_TRUE(store.findMailbox("bob")->inUse());

    first.release();
    // A second release finds nothing to give back and does no harm.
    first.release();
    EXPECT_FALSE(store.findMailbox("bob")->inUse());
    EXPECT_EQ(second.openMaildrop(store, "bob", "pw", false), MaildropOutcome::Opened);
}

TEST_F(Pop3MaildropTest, ReleaseBeforeTheLoginFinishesLeavesNoClaimBehind) {
    // A forced close can run while the session thread is still logging in.
    Pop3Maildrop maildrop;
    // A release that comes before the open still stops the open from leaving bob claimed.
    maildrop.release();
    EXPECT_NE(maildrop.openMaildrop(store, "bob", "pw", false), MaildropOutcome::Opened);
    EXPECT_FALSE(store.findMailbox("bob")->inUse());
}

TEST_F(Pop3MaildropTest, DestroyingTheMaildropReleasesTheClaim) {
    {
        // The destructor gives the claim back, with no release() call.
        Pop3Maildrop maildrop;
        ASSERT_EQ(maildrop.openMaildrop(store, "bob", "pw", false), MaildropOutcome::Opened);
    }
    EXPECT_FALSE(store.findMailbox("bob")->inUse());
}

TEST_F(Pop3MaildropTest, SnapshotSharesTextsAndCountsFollowMarks) {
    Pop3Maildrop maildrop;
    ASSERT_EQ(maildrop.openMaildrop(store, "bob", "pw", false), MaildropOutcome::Opened);
    maildrop.refreshCounts();
    EXPECT_EQ(maildrop.highestNumber(), 3);
    EXPECT_EQ(maildrop.messageCount(), 3);
    EXPECT_EQ(maildrop.octetTotal(), kSizes[0] + kSizes[1] + kSizes[2]);
    std::string storedName;
    // The store counts from 0 and the maildrop from 1, so store index 1 is maildrop message 2.
    store.findMailbox("bob")->messages().visit(1, [&](const MessageRecord& record) {
        EXPECT_EQ(record.text.get(), maildrop.message(2).text.get());  // shared, not copied
        storedName = record.uniqueName;
    });
    EXPECT_EQ(maildrop.message(2).uniqueName, storedName);

    EXPECT_TRUE(maildrop.markDeleted(2));
    EXPECT_FALSE(maildrop.markDeleted(2));
    // Numbers outside 1..3 are refused, as is marking the same message twice.
    EXPECT_FALSE(maildrop.markDeleted(0));
    EXPECT_FALSE(maildrop.markDeleted(4));
    maildrop.refreshCounts();
    EXPECT_EQ(maildrop.messageCount(), 2);
    EXPECT_EQ(maildrop.octetTotal(), kSizes[0] + kSizes[2]);
    EXPECT_EQ(maildrop.highestNumber(), 3);  // numbers never move
    // exists() is false for a marked message, while inRange() only checks the number against the
    // snapshot.
    EXPECT_FALSE(maildrop.exists(2));
    EXPECT_TRUE(maildrop.inRange(2));
    EXPECT_TRUE(maildrop.exists(3));

    maildrop.unmarkAll();
    maildrop.refreshCounts();
    EXPECT_EQ(maildrop.messageCount(), 3);
    EXPECT_EQ(maildrop.octetTotal(), kSizes[0] + kSizes[1] + kSizes[2]);

    // The mailbox never sees the marks.
    maildrop.markDeleted(1);
    maildrop.release();
    EXPECT_EQ(store.countMessages("bob"), 3);
    store.findMailbox("bob")->messages().forEach(
        [](const MessageRecord& record, size_t) { EXPECT_FALSE(record.deleted); });
}

TEST_F(Pop3MaildropTest, EmptyMailboxOpensWithZeroCounts) {
    Pop3Maildrop maildrop;
    ASSERT_EQ(maildrop.openMaildrop(store, "carol", "pw2", false), MaildropOutcome::Opened);
    maildrop.refreshCounts();
    EXPECT_EQ(maildrop.messageCount(), 0);
    EXPECT_EQ(maildrop.octetTotal(), 0);
    // With no messages, number 1 already lies beyond the snapshot.
    EXPECT_FALSE(maildrop.exists(1));
}

TEST_F(Pop3MaildropTest, RandomUidlGivesEveryCopyANewDistinctName) {
    std::set<std::string> stored;
    store.findMailbox("bob")->messages().forEach(
        [&](const MessageRecord& record, size_t) { stored.insert(record.uniqueName); });
    Pop3Maildrop maildrop;
    // The last argument asks for random unique names, each 26 characters long and unlike every
    // stored name.
    ASSERT_EQ(maildrop.openMaildrop(store, "bob", "pw", true), MaildropOutcome::Opened);
    std::set<std::string> fresh;
    for (int32_t n = 1; n <= 3; ++n) {
        const std::string& name = maildrop.message(n).uniqueName;
        EXPECT_EQ(name.size(), 26u);
        EXPECT_EQ(stored.count(name), 0u) << name;
        fresh.insert(name);
    }
    EXPECT_EQ(fresh.size(), 3u);
}

}  // namespace
}  // namespace marrowin

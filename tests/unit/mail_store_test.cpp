/*
 * Checks MailStore's single-threaded behaviour through its public calls: how the account table
 * grows, keeps order and closes gaps, the special handling of the name "admin", delivery and
 * per-mailbox claims, and the text normalisation done by send. findMailbox hands back shared
 * pointers, so several tests hold a mailbox across a store change and then check whether it is the
 * same object or a detached one. The MessageRecord tests pin how size, sizeBeforeTerminator and
 * contentSize count a stored text. The SendTest fixture creates one account first, and each of its
 * cases clears that mailbox before sending.
 */
#include "engine/store/mail_store.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/pacing.h"

namespace marrowin {
namespace {

// Because these are static_asserts, nameKey's results are fixed at compile time. nameKey must
// therefore stay constexpr, and any change to its formula breaks the build instead of failing a
// test run.
static_assert(nameKey("") == 0);
static_assert(nameKey("abc") == 294);
static_assert(nameKey("admin") == 265);
static_assert(nameKey("\xff") == (257u * 255u) % 512u);  // bytes count as unsigned

// Wraps a plain string as a message text; the default name serves tests that never read it.
MessageRecord recordOf(std::string text, std::string name = "<id>") {
    return MessageRecord(makeMessageText(std::move(text)), std::move(name));
}

// Reads through visit rather than snapshot, so the pointer returned is the one the mailbox itself
// holds. If visit never calls the lambda, a default-constructed MessageText comes back.
MessageText textOf(const Mailbox& mailbox, size_t index) {
    MessageText found;
    mailbox.messages().visit(index, [&](const MessageRecord& r) { found = r.text; });
    return found;
}

// Each test gets a fresh, empty store.
class MailStoreTest : public ::testing::Test {
  protected:
    MailStore store;
};

TEST_F(MailStoreTest, SeventeenthAccountDoublesTheTableAndAllStayReachableInOrder) {
    EXPECT_EQ(store.capacity(), 16u);
    // Sixteen accounts fill the starting capacity of 16, so the seventeenth forces the table to
    // double to 32.
    for (int i = 1; i <= 17; ++i) store.setAccount("user" + std::to_string(i), "pw");
    EXPECT_EQ(store.capacity(), 32u);
    ASSERT_EQ(store.accountCount(), 17u);
    // findAccount returns a 1-based position. After the move, user1 through user17 must still sit
    // at positions 1 through 17 in insertion order.
    for (size_t i = 1; i <= 17; ++i) EXPECT_EQ(store.findAccount("user" + std::to_string(i)), i);
}

TEST_F(MailStoreTest, DeleteClosesTheGapAndLeavesAdminAndUnknownNamesAlone) {
    store.setAccount("admin", "vorpa");
    store.setAccount("first", "1");
    store.setAccount("second", "2");
    store.setAccount("third", "3");

    // Deleting "second" moves "third" up one place. The admin delete is refused, and the unknown
    // and differently-cased names change nothing, so three accounts remain.
    store.deleteAccount("second");
    store.deleteAccount("admin");
    store.deleteAccount("nobody");
    store.deleteAccount("First");

    EXPECT_EQ(store.accountNames(), (std::vector<std::string>{"admin", "first", "third"}));
    // With admin at position 1, "first" stays at 2 and "third" moves up from 4 to 3; 0 means the
    // name is absent.
    EXPECT_EQ(store.findAccount("first"), 2u);
    EXPECT_EQ(store.findAccount("third"), 3u);
    EXPECT_EQ(store.findAccount("second"), 0u);
    EXPECT_FALSE(store.lookupPassword("second"));
    EXPECT_EQ(store.lookupPassword("third"), "3");
}

TEST_F(MailStoreTest, NamesAreExactBytesOfAnyLength) {
    const std::string longName(300, 'n');
    const std::string longPassword(500, 'p');
    store.setAccount("Bob", "upper");
    store.setAccount("bob", "lower");
    store.setAccount(longName, longPassword);
    store.setAccount(std::string("nul\0byte", 8), "x");

    // Names compare as whole byte strings. Case matters, the 300-byte name is stored in full so a
    // 127-byte prefix does not match it, and the embedded NUL is part of the name rather than its
    // end.
    EXPECT_EQ(store.accountCount(), 4u);
    EXPECT_EQ(store.lookupPassword("Bob"), "upper");
    EXPECT_EQ(store.lookupPassword("bob"), "lower");
    EXPECT_FALSE(store.accountExists("BOB"));
    EXPECT_EQ(store.lookupPassword(longName), longPassword);
    EXPECT_FALSE(store.accountExists(longName.substr(0, 127)));
    EXPECT_TRUE(store.accountExists(std::string("nul\0byte", 8)));
    EXPECT_FALSE(store.accountExists("nul"));
}

TEST_F(MailStoreTest, AdminPasswordIsFixed) {
    // setAccount returns 1 for admin whatever the password, but only the fixed password creates
    // the account. Later calls neither change its password nor add a second entry.
    EXPECT_EQ(store.setAccount("admin", "guess"), 1);
    EXPECT_FALSE(store.accountExists("admin"));

    EXPECT_EQ(store.setAccount("admin", "vorpa"), 1);
    EXPECT_EQ(store.setAccount("admin", "changed"), 1);
    EXPECT_EQ(store.setAccount("admin", ""), 1);
    EXPECT_EQ(store.lookupPassword("admin"), "vorpa");
    EXPECT_EQ(store.accountCount(), 1u);

    // Only the exact name is special.
    store.setAccount("Admin", "anything");
    EXPECT_EQ(store.lookupPassword("Admin"), "anything");
}

TEST_F(MailStoreTest, SetAccountOnExistingNameReplacesOnlyThePassword) {
    store.setAccount("carol", "old");
    store.deliverToMailbox("carol", recordOf("hello\r\n.\r\n"));
    auto mailbox = store.findMailbox("carol");
    ASSERT_TRUE(mailbox->tryClaim());

    // Changing a password keeps the same Mailbox object, its message and its claim.
    // passwordMatches then compares exactly, so case counts.
    EXPECT_EQ(store.setAccount("carol", "new"), 1);

    EXPECT_EQ(store.findMailbox("carol"), mailbox);
    EXPECT_EQ(store.lookupPassword("carol"), "new");
    EXPECT_TRUE(mailbox->passwordMatches("new"));
    EXPECT_FALSE(mailbox->passwordMatches("New"));
    EXPECT_EQ(store.countMessages("carol"), 1);
    EXPECT_TRUE(mailbox->inUse());
}

TEST_F(MailStoreTest, UnknownNamesChangeNothingAndCountZero) {
    store.setAccount("dave", "pw");
    // "Dave" differs from "dave" only in case, so this delivery is dropped and dave's count stays
    // 0.
    store.deliverToMailbox("Dave", recordOf("lost\r\n.\r\n"));
    store.clearMailbox("nobody");
    EXPECT_EQ(store.countMessages("nobody"), 0);
    EXPECT_EQ(store.countMessages("dave"), 0);
    EXPECT_EQ(store.findMailbox("nobody"), nullptr);
    EXPECT_FALSE(store.messageText("nobody", 0));
}

TEST_F(MailStoreTest, MessageTextNeedsAnIndexInRange) {
    store.setAccount("erin", "pw");
    store.deliverToMailbox("erin", recordOf("one\r\n.\r\n"));
    store.deliverToMailbox("erin", recordOf("two\r\n.\r\n"));

    EXPECT_EQ(store.messageText("erin", 0), "one\r\n.\r\n");
    EXPECT_EQ(store.messageText("erin", 1), "two\r\n.\r\n");
    // Valid indices run from 0 to count minus 1; index 2 and the negative values down to INT32_MIN
    // must all come back empty.
    EXPECT_FALSE(store.messageText("erin", 2));
    EXPECT_FALSE(store.messageText("erin", -1));
    EXPECT_FALSE(store.messageText("erin", INT32_MIN));
}

TEST_F(MailStoreTest, AdminMailReachesEveryMailboxSharingOneTextThatEachCanDrop) {
    store.setAccount("admin", "vorpa");
    store.setAccount("frank", "pw");
    store.setAccount("grace", "pw");
    MessageRecord record = recordOf("to all\r\n.\r\n", "<shared-id>");
    record.deleted = true;  // a producer's mark never reaches a mailbox
    // Mail for admin is delivered to every mailbox, admin's own included. Each copy has the
    // deleted flag off, the record's unique name, and a pointer to the same shared text.
    store.deliverToMailbox("admin", record);

    auto admin = store.findMailbox("admin");
    auto frank = store.findMailbox("frank");
    auto grace = store.findMailbox("grace");
    for (auto* box : {&admin, &frank, &grace}) {
        ASSERT_EQ((*box)->messages().size(), 1u);
        EXPECT_EQ(textOf(**box, 0).get(), record.text.get());
        (*box)->messages().visit(0, [](const MessageRecord& r) {
            EXPECT_FALSE(r.deleted);
            EXPECT_EQ(r.uniqueName, "<shared-id>");
            // 11 is the byte length of "to all\r\n.\r\n": 6 + 2 + 1 + 2.
            EXPECT_EQ(r.size(), 11u);
        });
    }

    // Clearing frank empties only frank's list and resets its capacity to 8. The shared text stays
    // alive and readable through admin and grace.
    store.clearMailbox("frank");
    EXPECT_EQ(store.countMessages("frank"), 0);
    EXPECT_EQ(frank->messages().capacity(), 8u);
    EXPECT_EQ(store.countMessages("admin"), 1);
    EXPECT_EQ(store.messageText("grace", 0), "to all\r\n.\r\n");
}

TEST_F(MailStoreTest, SnapshotIsAPrivateCopyThatSharesTexts) {
    store.setAccount("heidi", "pw");
    for (int i = 0; i < 3; ++i) store.deliverToMailbox("heidi", recordOf("m\r\n.\r\n"));
    auto mailbox = store.findMailbox("heidi");

    // snapshot copies the records, so marking or discarding the copy leaves the mailbox's three
    // messages unmarked. Each copied record still points at the mailbox's text object.
    std::vector<MessageRecord> copy = mailbox->snapshot();
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0].text.get(), textOf(*mailbox, 0).get());
    copy[0].deleted = true;
    copy.clear();

    EXPECT_EQ(store.countMessages("heidi"), 3);
    mailbox->messages().visit(0, [](const MessageRecord& r) { EXPECT_FALSE(r.deleted); });
}

TEST_F(MailStoreTest, OneClaimAtATimeAndStartReleasesThemAll) {
    store.setAccount("ivan", "pw");
    store.setAccount("judy", "pw");
    auto ivan = store.findMailbox("ivan");
    auto judy = store.findMailbox("judy");

    EXPECT_TRUE(ivan->tryClaim());
    // A claim is exclusive: a second tryClaim fails until release is called.
    EXPECT_FALSE(ivan->tryClaim());
    ivan->release();
    EXPECT_TRUE(ivan->tryClaim());
    EXPECT_TRUE(judy->tryClaim());

    // releaseAllMaildrops drops the claims on every mailbox in the store at once.
    store.releaseAllMaildrops();
    EXPECT_FALSE(ivan->inUse());
    EXPECT_FALSE(judy->inUse());
}

TEST_F(MailStoreTest, MailboxDeletedWhileClaimedStaysUsableByItsHolder) {
    store.setAccount("kim", "pw");
    store.deliverToMailbox("kim", recordOf("kept\r\n.\r\n"));
    std::shared_ptr<Mailbox> held = store.findMailbox("kim");
    ASSERT_TRUE(held->tryClaim());

    // The holder's shared_ptr keeps the deleted mailbox alive with its messages, and release still
    // works on it, though the store can no longer find it.
    store.deleteAccount("kim");
    EXPECT_FALSE(store.accountExists("kim"));
    ASSERT_EQ(held->snapshot().size(), 1u);
    EXPECT_EQ(held->snapshot()[0].view(), "kept\r\n.\r\n");
    held->release();
    EXPECT_FALSE(held->inUse());

    // A new account of the same name is a fresh, unclaimed, empty mailbox.
    store.setAccount("kim", "pw");
    // Recreating the name builds a new Mailbox, so neither the old claim nor the old messages
    // carry over.
    auto fresh = store.findMailbox("kim");
    EXPECT_NE(fresh, held);
    EXPECT_TRUE(fresh->tryClaim());
    EXPECT_EQ(store.countMessages("kim"), 0);
}

TEST(MessageRecordTest, SizeArithmeticHoldsForShortTexts) {
    MessageRecord fresh;
    EXPECT_EQ(fresh.uniqueName, "<00000.00000@kestrevan>");
    EXPECT_FALSE(fresh.deleted);
    EXPECT_EQ(fresh.size(), 0u);
    EXPECT_EQ(fresh.sizeBeforeTerminator(), 0u);

    // sizeBeforeTerminator is 0 both for a text shorter than an end line and for a text that is
    // only the end line. For "x\r\n.\r\n" it is 3, the bytes of "x\r\n".
    EXPECT_EQ(recordOf("..").sizeBeforeTerminator(), 0u);
    EXPECT_EQ(recordOf(".\r\n").sizeBeforeTerminator(), 0u);
    EXPECT_EQ(recordOf("x\r\n.\r\n").sizeBeforeTerminator(), 3u);

    MessageRecord nulled;
    // A record whose text pointer is null must report zero sizes and an empty view.
    nulled.text = nullptr;
    EXPECT_EQ(nulled.size(), 0u);
    EXPECT_EQ(nulled.contentSize(), 0u);
    EXPECT_EQ(nulled.view(), "");
}

// What a POP3 client receives of a stored text (RFC 1939, 11): stuffed dots removed, no end line.
TEST(MessageRecordTest, ContentSizeIsTheTextAsTheClientReceivesIt) {
    struct Case {
        std::string stored;
        size_t content;
    };
    // Worked example, third case: the stored bytes are 3 + 5 + 6 + 4 + 3 = 21. Removing the
    // stuffed dot from "..b", "...c" and ".." leaves 18, and dropping the 3-byte end line leaves
    // 15. In the first case, 23 stored bytes less the 3-byte end line gives 20.
    const Case cases[] = {
        {"Subject: x\r\n\r\nbody\r\n.\r\n", 20},
        {"..one\r\n.\r\n", 6},                    // a stuffed first line
        {"a\r\n..b\r\n...c\r\n..\r\n.\r\n", 15},  // "a", ".b", "..c", "."
        {"a\r\n.b\r\n.\r\n", 7},                  // a single dot is not stuffing
        {"x.\r\n..\r\n.\r\n", 7},                 // only a dot that starts a line
        {"bare\n..lf\r\n.\r\n", 10},              // a bare LF starts a line too
        {".\r\n", 0},
        {"\r\n.\r\n", 2},
        // Texts that do not end with a "." line count whole.
        {"", 0},
        {"..", 1},
        {"ab", 2},
        {"abc\r\n", 5},
        {"x\r\n..\r\n", 6},
        {"x\r\n.", 4},
    };
    // size is always the stored length; only contentSize removes stuffing and the end line.
    for (const Case& c : cases) {
        EXPECT_EQ(recordOf(c.stored).contentSize(), c.content) << c.stored;
        EXPECT_EQ(recordOf(c.stored).size(), c.stored.size()) << c.stored;
    }
}

// Injection through send(); no pause between copies unless a test needs distinct times.
class SendTest : public MailStoreTest {
  protected:
    // Every SendTest case sends to this account.
    void SetUp() override { store.setAccount("lee", "pw"); }
};

TEST_F(SendTest, CountOutsideOneToHundredMeansOne) {
    struct Case {
        int32_t count;
        int32_t stored;
    };
    // Counts of 0, negative numbers, 101 and INT32_MIN all store a single copy, while 1 and 7
    // store as many copies as asked.
    for (Case c :
         {Case{0, 1}, Case{-5, 1}, Case{101, 1}, Case{INT32_MIN, 1}, Case{1, 1}, Case{7, 7}}) {
        // Clearing first stops copies from earlier cases adding to the count.
        store.clearMailbox("lee");
        store.send(c.count, "Subject: x\r\n\r\nbody\r\n", "lee", 0);
        EXPECT_EQ(store.countMessages("lee"), c.stored) << "count " << c.count;
    }
}

TEST_F(SendTest, HundredCopiesShareTheTextAndHaveTheirOwnNames) {
    // This test passes the default injection gap, because it is the one that needs distinct times.
    // All 100 records must share one text object, and each must have its own name, none of them
    // the placeholder.
    store.send(100, "Subject: x\r\n\r\nbody\r\n", "lee", Pacing{}.injectGapMs);
    auto mailbox = store.findMailbox("lee");
    ASSERT_EQ(store.countMessages("lee"), 100);
    std::set<std::string> names;
    const StoredText* text = textOf(*mailbox, 0).get();
    mailbox->messages().forEach([&](const MessageRecord& r, size_t) {
        names.insert(r.uniqueName);
        EXPECT_EQ(r.text.get(), text);
        EXPECT_NE(r.uniqueName, MessageRecord::kPlaceholderName);
    });
    EXPECT_EQ(names.size(), 100u);
}

TEST_F(SendTest, WireFormIsKeptAndPlainTextIsStuffedAndEnded) {
    struct Case {
        std::string text;
        std::string stored;  // empty: nothing stored
    };
    const std::string twenty = "Subject: hi\r\n\r\nabc\r\n";
    // Asserting the length keeps the fixture string at the size its name states.
    ASSERT_EQ(twenty.size(), 20u);
    // Worked example from the ".top" case: it has a "." line before the end, so it is treated as
    // plain text. Each line starting with a dot gains one more (".top" to "..top", "." to "..",
    // "..two" to "...two"), the unended "end" gets "\r\n", and ".\r\n" is appended. In these
    // cases, texts of 5 bytes or fewer are not stored.
    const std::vector<Case> cases = {
        {"ab", ""},
        {"abcde", ""},
        {"abcdef", "abcdef\r\n.\r\n"},  // an unended last line is ended before the final line
        {twenty, twenty + ".\r\n"},
        {"body\r\n.\r\n", "body\r\n.\r\n"},  // wire form: kept as it is
        {"a\r\n..b\r\n.\r\n", "a\r\n..b\r\n.\r\n"},
        {"version 1.23", "version 1.23\r\n.\r\n"},
        {"Thanks.\r\n", "Thanks.\r\n.\r\n"},  // a last line ending in a dot is not an end mark
        {"ends in dot.", "ends in dot.\r\n.\r\n"},
        {"bare LF end\n", "bare LF end\n.\r\n"},
        {".top\r\nmid\r\n.\r\n..two\r\nend", "..top\r\nmid\r\n..\r\n...two\r\nend\r\n.\r\n"},
        {"x\n.\ny\r\n", "x\n..\ny\r\n.\r\n"},  // a bare LF starts a line too
        // Wire form only when the end mark is the only "." line: one earlier would end the
        // message there for a POP3 client, so such a text is stuffed as a plain one.
        {"first\r\n.\r\nsecond\r\n.\r\n", "first\r\n..\r\nsecond\r\n..\r\n.\r\n"},
        {".\r\nrest\r\n.\r\n", "..\r\nrest\r\n..\r\n.\r\n"},
        {"a\n.\nb\r\n.\r\n", "a\n..\nb\r\n..\r\n.\r\n"},
        {"a\r\n..\r\nb\r\n.\r\n", "a\r\n..\r\nb\r\n.\r\n"},  // stuffed "." line: wire form
        {"a\r\n. \r\n.\r\n", "a\r\n. \r\n.\r\n"},
        {std::string("a\0b\0cdef", 8), std::string("a\0b\0cdef\r\n.\r\n", 13)},
    };
    for (const Case& c : cases) {
        store.clearMailbox("lee");
        store.send(1, c.text, "lee", 0);
        // An empty expected value means nothing is stored. Otherwise exactly one message is
        // stored, and both its text and its recorded size must match the expected bytes.
        if (c.stored.empty()) {
            EXPECT_EQ(store.countMessages("lee"), 0) << c.text;
            continue;
        }
        ASSERT_EQ(store.countMessages("lee"), 1) << c.text;
        EXPECT_EQ(store.messageText("lee", 0), c.stored);
        store.findMailbox("lee")->messages().visit(
            0, [&](const MessageRecord& r) { EXPECT_EQ(r.size(), c.stored.size()); });
    }
}

TEST_F(SendTest, AdminSendFillsEveryMailboxAndUnknownNamesNone) {
    store.setAccount("admin", "vorpa");
    store.setAccount("mia", "pw");
    store.send(2, "hello there\r\n", "admin", 0);
    // Admin's two copies reach lee, admin and mia, while the send to an unknown name adds nothing
    // anywhere, so every count is exactly 2.
    store.send(3, "hello there\r\n", "nobody", 0);
    for (const char* name : {"lee", "admin", "mia"})
        EXPECT_EQ(store.countMessages(name), 2) << name;
}

}  // namespace
}  // namespace marrowin

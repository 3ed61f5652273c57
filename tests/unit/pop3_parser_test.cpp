/*
 * Tests the pure POP3 helpers: command keyword recognition, argument extraction, message numbers
 * and TOP line counts, APOP splitting, cutting a message for TOP, and filling reply templates.
 * Each helper works on text alone, with no session or store behind it.
 */
#include "engine/pop3/pop3_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/pop3/pop3_replies.h"

namespace marrowin {
namespace {

// The unique name is fixed because only the text matters to topText.
MessageRecord recordOf(std::string text) {
    return MessageRecord(makeMessageText(std::move(text)), "id");
}

// A keyword counts only when a space or CRLF follows it. A bare LF, no line end, a longer word or
// a leading space all give Unknown, and a missing line gives NoLine.
TEST(Pop3ParserTest, KeywordsNeedASpaceOrCrLfAndIgnoreLetterCase) {
    const struct {
        const char* line;
        Pop3Command expected;
    } cases[] = {
        {"USER bob\r\n", Pop3Command::User},
        {"user bob\r\n", Pop3Command::User},
        {"uSeR\r\n", Pop3Command::User},
        {"PASS x\r\n", Pop3Command::Pass},
        {"noop\r\n", Pop3Command::Noop},
        {"QUIT\r\n", Pop3Command::Quit},
        {"quit now\r\n", Pop3Command::Quit},
        {"APOP a b\r\n", Pop3Command::Apop},
        {"retr 1\r\n", Pop3Command::Retr},
        {"TOP 1 2\r\n", Pop3Command::Top},
        {"top\r\n", Pop3Command::Top},
        {"STAT\r\n", Pop3Command::Stat},
        {"LIST\r\n", Pop3Command::List},
        {"DELE 1\r\n", Pop3Command::Dele},
        {"UIDL\r\n", Pop3Command::Uidl},
        {"rset\r\n", Pop3Command::Rset},
        {"QUIT\n", Pop3Command::Unknown},
        {"QUITE\r\n", Pop3Command::Unknown},
        {" QUIT\r\n", Pop3Command::Unknown},
        {"QUIT", Pop3Command::Unknown},
        {"CAPA\r\n", Pop3Command::Capa},
        {"", Pop3Command::Unknown},
        {"stls\r\n", Pop3Command::Stls},
        {"\xf5SER x\r\n", Pop3Command::Unknown},  // only a to z are raised
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsePop3Command(std::string_view(c.line)), c.expected) << c.line;
    EXPECT_EQ(parsePop3Command(std::nullopt), Pop3Command::NoLine);
}

TEST(Pop3ParserTest, ArgumentStartsAfterKeywordAndSpace) {
    // The keyword and exactly one space are dropped. Further spaces and the line end stay, and
    // with no space after the keyword there is no argument.
    EXPECT_EQ(pop3Argument("user  bob \r\n", Pop3Command::User), " bob \r\n");
    EXPECT_EQ(pop3Argument("USER\r\n", Pop3Command::User), std::nullopt);
    EXPECT_EQ(pop3Argument("LIST \r\n", Pop3Command::List), "\r\n");
    EXPECT_EQ(pop3Argument("Top 1 5\r\n", Pop3Command::Top), "1 5\r\n");
    // Only CRLF ends the line: a lone CR or LF is kept, and text without CRLF is returned whole.
    EXPECT_EQ(untilLineEnd(" a\rb\nc \r\nrest"), " a\rb\nc ");
    EXPECT_EQ(untilLineEnd("no line end"), "no line end");
    EXPECT_EQ(pop3Argument("xxRetR 1\r\n", Pop3Command::Retr), "1\r\n");
}

// Reading stops at the first byte outside 0 to 9 and also once the value passes a bound. So
// "123456" gives 12345, while "100000" gives 100000. Empty, zero, signed or space-led text gives
// 0.
TEST(Pop3ParserTest, MessageNumbers) {
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"", 0},
        {"0\r\n", 0},
        {"x\r\n", 0},
        {"-1\r\n", 0},
        {" 1\r\n", 0},
        {"\r\n", 0},
        {"7\r\n", 7},
        {"12abc", 12},
        {"10000", 10000},
        {"123456\r\n", 12345},
        {"100000\r\n", 100000},
        {"99999999999999999999", 99999},  // reading stops long before the value can overflow
        {"5:", 5},                        // ':' is above '9'
    };
    for (const auto& c : cases) EXPECT_EQ(parseMessageNumber(c.text), c.expected) << c.text;
    EXPECT_EQ(topLineCount("1 5\r\n"), 5);
    EXPECT_EQ(topLineCount("1\r\n"), 0);
    // The count must follow the message number after exactly one space; otherwise it is 0.
    EXPECT_EQ(topLineCount("1  5\r\n"), 0);
}

TEST(Pop3ParserTest, ApopArgumentSplitsAtFirstSpace) {
    auto parts = splitApopArgument("bob c4c9334bac560ecc979e58001b3e22fb\r\n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->name, "bob");
    EXPECT_EQ(parts->digest, "c4c9334bac560ecc979e58001b3e22fb");
    // The digest runs from the first space to CRLF and keeps spaces and a lone CR.
    parts = splitApopArgument("bob d1 d2 \rx\r\n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->digest, "d1 d2 ");
    parts = splitApopArgument("bob \r\n");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->digest, "");
    EXPECT_FALSE(splitApopArgument("bob\r\n"));
}

// The last three bytes are taken as the end line whatever they hold. So "ab\n\r" leaves "a", and
// texts of three bytes or fewer leave nothing. Headers through the empty line come first, then at
// most the asked number of body lines.
TEST(Pop3ParserTest, TopTextCutsAfterTheBodyLinesAndNeverSendsTheEndLine) {
    const std::string message = "A: 1\r\nB: 2\r\n\r\nl1\r\nl2\r\nl3\r\n.\r\n";
    const struct {
        std::string text;
        int32_t lines;
        std::string expected;
    } cases[] = {
        {message, 0, "A: 1\r\nB: 2\r\n\r\n"},
        {message, 1, "A: 1\r\nB: 2\r\n\r\nl1\r\n"},
        {message, 3, "A: 1\r\nB: 2\r\n\r\nl1\r\nl2\r\nl3\r\n"},
        {message, 5, "A: 1\r\nB: 2\r\n\r\nl1\r\nl2\r\nl3\r\n"},
        {message, 100009, "A: 1\r\nB: 2\r\n\r\nl1\r\nl2\r\nl3\r\n"},
        {"no empty line\r\n.\r\n", 0, "no empty line\r\n"},
        {"H: v\r\n\r\n.\r\n", 0, "H: v\r\n\r\n"},
        // Texts no longer than the end line give nothing at all.
        {"", 0, ""},
        {"\n", 0, ""},
        {"\n\r", 3, ""},
        {".\r\n", 0, ""},
        {"ab\n\r", 0, "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(topText(recordOf(c.text), c.lines), c.expected) << c.text << " " << c.lines;
}

// Arguments fill the marks in order and are inserted whole: a "%s" or NUL inside an argument is
// copied, not expanded.
TEST(Pop3RepliesTest, MarksAreFilledInOrderWithWholeArguments) {
    EXPECT_EQ(fillReply(pop3_reply::kLoggedIn, "bob", 2, int64_t{30}),
              "+OK bob has 2 messages in 30 octets.");
    EXPECT_EQ(fillReply(pop3_reply::kUnknownUser, std::string("a%sb\0c", 6)),
              std::string("-ERR a%sb\0c is Unkown User.", 27));
    EXPECT_EQ(fillReply(pop3_reply::kTooFewArguments, "TOP"),
              "-ERR Too few arguments for the TOP command.");
}

}  // namespace
}  // namespace marrowin

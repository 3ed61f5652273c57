// The SMTP command parser, the case-insensitive search and the address checks.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/smtp/smtp_parser.h"

namespace marrowin {
namespace {

using namespace std::string_literals;

TEST(ParseSmtpCommand, KeywordTable) {
    struct Case {
        std::string line;
        SmtpCommand command;
    };
    const Case cases[] = {
        {"HELO host\r\n", SmtpCommand::Helo},
        {"HELO\r\n", SmtpCommand::Helo},
        {"ehlo x\r\n", SmtpCommand::Ehlo},
        {"EhLo\r\n", SmtpCommand::Ehlo},
        {"NOOP anything at all\r\n", SmtpCommand::Noop},
        {"quit\r\n", SmtpCommand::Quit},
        {"MAIL FROM:<a@b>\r\n", SmtpCommand::Mail},
        {"MAIL\r\n", SmtpCommand::Mail},
        {"rcpt to:<a@b>\r\n", SmtpCommand::Rcpt},
        {"DATA\r\n", SmtpCommand::Data},
        {"DATA please\r\n", SmtpCommand::Data},
        {"AUTH PLAIN\r\n", SmtpCommand::Auth},
        {"auth\r\n", SmtpCommand::Auth},
        {"RSET\r\n", SmtpCommand::Rset},
        // The keyword needs a space or CR LF right after it.
        {"QUIT\n", SmtpCommand::Unknown},
        {"QUITS\r\n", SmtpCommand::Unknown},
        {"MAIL:FROM:<a@b>\r\n", SmtpCommand::Unknown},
        {"MAILFROM:<a@b>\r\n", SmtpCommand::Unknown},
        {"QUIT", SmtpCommand::Unknown},  // a piece of a long line has no line end
        {" QUIT\r\n", SmtpCommand::Unknown},
        {"HELP\r\n", SmtpCommand::Unknown},
        {"STARTTLS\r\n", SmtpCommand::Starttls},
        {"", SmtpCommand::Unknown},
        {"\r\n", SmtpCommand::Unknown},
        {"\0QUIT\r\n"s, SmtpCommand::Unknown},
        // Only ASCII letters fold: a byte above 127 is not a letter.
        {"QU\xc9T\r\n", SmtpCommand::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSmtpCommand(c.line), c.command) << c.line;
    }
    EXPECT_EQ(parseSmtpCommand(std::nullopt), SmtpCommand::NoLine);
}

TEST(ParseSmtpCommand, CodesAreTheProtocolNumbers) {
    EXPECT_EQ(static_cast<int>(SmtpCommand::Helo), 0);
    EXPECT_EQ(static_cast<int>(SmtpCommand::Rset), 8);
    EXPECT_EQ(static_cast<int>(SmtpCommand::Unknown), 15);
    EXPECT_EQ(static_cast<int>(SmtpCommand::NoLine), 16);
}

TEST(FindNoCase, ReturnsThePositionAfterTheFirstMatch) {
    EXPECT_EQ(findNoCase("HELO x", "HELO "), 5u);
    EXPECT_EQ(findNoCase("xx mail from:<a>", "MAIL FROM:"), 13u);
    EXPECT_EQ(findNoCase("auth auth ", "AUTH "), 5u);
    EXPECT_EQ(findNoCase("AUTH", "AUTH"), 4u);
    EXPECT_EQ(findNoCase("anything", ""), 0u);
    EXPECT_EQ(findNoCase("HELO\r\n", "HELO "), std::nullopt);
    EXPECT_EQ(findNoCase("AUT", "AUTH "), std::nullopt);
    EXPECT_EQ(findNoCase("", "A"), std::nullopt);
    // Patterns are upper case; only the text folds. "[" is not a folded "{".
    EXPECT_EQ(findNoCase("{", "["), std::nullopt);
}

TEST(CommandArgument, SkipsSpacesAndStopsAtTheLineEnd) {
    EXPECT_EQ(commandArgument("MAIL FROM:   <a@b> SIZE=10\r\n", "MAIL FROM:"), "<a@b> SIZE=10");
    EXPECT_EQ(commandArgument("mail from:<a@b>", "MAIL FROM:"), "<a@b>");
    EXPECT_EQ(commandArgument("MAIL FROM:\r\n", "MAIL FROM:"), "");
    EXPECT_EQ(commandArgument("XX RCPT TO:<u@v>\r\n", "RCPT TO:"), "<u@v>");
    EXPECT_EQ(commandArgument("RCPT TO:<u@v>\rtail\r\n", "RCPT TO:"), "<u@v>");
    EXPECT_EQ(commandArgument("MAIL <a@b>\r\n", "MAIL FROM:"), std::nullopt);
    const std::string longAddress = "<" + std::string(600, 'x') + "@y>";
    EXPECT_EQ(commandArgument("MAIL FROM:" + longAddress + "\r\n", "MAIL FROM:"), longAddress);
}

TEST(NormalizeAddress, Cases) {
    struct Case {
        std::string argument;
        AddressStatus status;
        std::string local, domain, normalized;
    };
    const Case cases[] = {
        {"<user@example.com>", AddressStatus::Ok, "user", "example.com", "<user@example.com>"},
        {"<user@example.com> SIZE=1000", AddressStatus::Ok, "user", "example.com",
         "<user@example.com>"},
        {"user@example.com", AddressStatus::Ok, "user", "example.com", "<user@example.com>"},
        {"user@example.com SIZE=5", AddressStatus::Ok, "user", "example.com", "<user@example.com>"},
        {"<@example.com>", AddressStatus::Ok, "", "example.com", "<@example.com>"},
        {"Name <a@b>", AddressStatus::Ok, "a", "b", "<a@b>"},
        {"<a@b@c>", AddressStatus::Ok, "a", "b@c", "<a@b@c>"},
        {"<>", AddressStatus::NoAt, "", "", ""},
        {"", AddressStatus::NoAt, "", "", ""},
        {"user", AddressStatus::NoAt, "", "", ""},
        {"a@b <c>", AddressStatus::NoAt, "", "", ""},  // the address starts after "<"
        {"<user@example.com", AddressStatus::UnbalancedBrackets, "", "", ""},
        {"user@example.com>", AddressStatus::UnbalancedBrackets, "", "", ""},
    };
    for (const Case& c : cases) {
        const AddressResult result = normalizeAddress(c.argument);
        EXPECT_EQ(result.status, c.status) << c.argument;
        if (!result.ok()) continue;
        EXPECT_EQ(result.address.localPart, c.local) << c.argument;
        EXPECT_EQ(result.address.domain, c.domain) << c.argument;
        EXPECT_EQ(result.address.normalized, c.normalized) << c.argument;
    }
}

TEST(LocalUserName, OnlyTheLocalDomainExactlyNamesAUser) {
    struct Case {
        std::string argument;
        std::optional<std::string> user;
    };
    const Case cases[] = {
        {"<bob@kestrevane.localhost>", "bob"},
        {"<Bob@KESTREVANE.LOCALHOST>", "Bob"},
        {"  <<bob@kestrevane.localhost>", "bob"},
        {"bob@kestrevane.localhost", "bob"},
        {"bob@kestrevane.localhost SIZE=10", "bob"},
        {"<bob@kestrevane.localhost> NOTIFY=x@kestrevane.localhost", "bob"},
        {"Bob Smith <bob@kestrevane.localhost>", "bob"},
        {"<@kestrevane.localhost>", ""},
        {"<a@b@kestrevane.localhost>", "a@b"},  // the last "@" introduces the domain
        {"<bob@example.com>", std::nullopt},
        {"<bob@kestrevane.local>", std::nullopt},
        {"<kestrevane.localhost@x>", std::nullopt},
        {"<bob@kestrevane.localhost.evil.example>", std::nullopt},
        {"<bob@kestrevane.localhostX>", std::nullopt},
        {"<bob@kestrevane.localhost.>", std::nullopt},
        {"<bob@sub.kestrevane.localhost>", std::nullopt},
        {"<bob@kestrevane.localhost@evil.example>", std::nullopt},
        {"bob@kestrevane.localhostX SIZE=1", std::nullopt},
        {"<bob@example.com> x@kestrevane.localhost", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(localUserName(c.argument), c.user) << c.argument;
}

TEST(IsNullReversePath, EmptyBracketsAloneOrBeforeParameters) {
    EXPECT_TRUE(isNullReversePath("<>"));
    EXPECT_TRUE(isNullReversePath("<> SIZE=100"));
    EXPECT_FALSE(isNullReversePath("<>x"));
    EXPECT_FALSE(isNullReversePath("< >"));
    EXPECT_FALSE(isNullReversePath("<a@b>"));
    EXPECT_FALSE(isNullReversePath(""));
}

TEST(SplitAddressParameters, TheAddressEndsWhereNormalizeAddressEndsIt) {
    struct Case {
        std::string_view argument;
        std::string_view address;
        std::string_view parameters;
    };
    const Case cases[] = {
        {"<a@b> SIZE=10 SMTPUTF8", "<a@b>", " SIZE=10 SMTPUTF8"},
        {"<a@b>", "<a@b>", ""},
        {"<> SIZE=9", "<>", " SIZE=9"},
        // A ">" in the local part does not end the address: the first one after the "@" does.
        {"<x>y@b> SMTPUTF8", "<x>y@b>", " SMTPUTF8"},
        {"a@b SIZE=5", "a@b", " SIZE=5"},
        {"a@b", "a@b", ""},
        {"<a@b", "<a@b", ""},
    };
    for (const Case& c : cases) {
        const AddressAndParameters parts = splitAddressParameters(c.argument);
        EXPECT_EQ(parts.address, c.address) << c.argument;
        EXPECT_EQ(parts.parameters, c.parameters) << c.argument;
    }
}

TEST(EsmtpParameter, NamesMatchWholeAndCaselessValuesFollowTheEqualsSign) {
    EXPECT_EQ(esmtpParameter(" SIZE=10 SMTPUTF8", "SMTPUTF8"), "");
    EXPECT_EQ(esmtpParameter("  size=10", "SIZE"), "10");
    EXPECT_EQ(esmtpParameter(" BODY=8BITMIME SIZE=3 SIZE=4", "SIZE"), "3");
    EXPECT_EQ(esmtpParameter(" SIZE=", "SIZE"), "");
    EXPECT_EQ(esmtpParameter(" SMTPUTF8X", "SMTPUTF8"), std::nullopt);
    EXPECT_EQ(esmtpParameter(" XSIZE=1", "SIZE"), std::nullopt);
    EXPECT_EQ(esmtpParameter("", "SIZE"), std::nullopt);
}

TEST(DeclaredMessageSize, DigitsOnlyAndTooLargeIsTheLargest) {
    EXPECT_EQ(declaredMessageSize(" SIZE=1024000"), 1024000u);
    EXPECT_EQ(declaredMessageSize(" SIZE=0"), 0u);
    EXPECT_EQ(declaredMessageSize(" SIZE=18446744073709551615"), UINT64_MAX);
    EXPECT_EQ(declaredMessageSize(" SIZE=18446744073709551616"), UINT64_MAX);
    EXPECT_EQ(declaredMessageSize(" SIZE=99999999999999999999999999"), UINT64_MAX);
    EXPECT_EQ(declaredMessageSize(" SIZE=12k"), std::nullopt);
    EXPECT_EQ(declaredMessageSize(" SIZE=-1"), std::nullopt);
    EXPECT_EQ(declaredMessageSize(" SIZE="), std::nullopt);
    EXPECT_EQ(declaredMessageSize(" BODY=8BITMIME"), std::nullopt);
}

TEST(IsUtf8, WellFormedSequencesOnly) {
    struct Case {
        std::string text;
        bool utf8;
    };
    const Case cases[] = {
        {"plain ascii", true},
        {"zo\xc3\xab", true},         // U+00EB
        {"\xe2\x82\xac", true},       // U+20AC
        {"\xf0\x9f\x93\xa7", true},   // U+1F4E7
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF, the last
        {"\xe9t\xe9", false},         // Latin-1
        {"\xc0\xaf", false},          // overlong "/"
        {"\xe0\x80\xaf", false},      // overlong "/"
        {"\xf0\x80\x80\xaf", false},  // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xc3", false},              // cut short
        {"\xe2\x82", false},          // cut short
        {"\xc3\x28", false},          // a continuation byte missing
        {"\x80", false},              // a continuation byte alone
        {"\xff", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isUtf8(c.text), c.utf8) << c.text;
    EXPECT_TRUE(isAscii("a\x7f"));
    EXPECT_FALSE(isAscii("a\x80"));
}

}  // namespace
}  // namespace marrowin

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

}  // namespace
}  // namespace marrowin

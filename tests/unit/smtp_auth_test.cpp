// AUTH response decoding and checking for PLAIN, LOGIN and CRAM-MD5, on texts of any length.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "Libraly/base64.h"
#include "engine/smtp/smtp_auth.h"

namespace marrowin {
namespace {

using namespace std::string_literals;
using libraly::base64Encode;

TEST(SelectAuthMechanism, PrefixOfTheArgumentAnyCase) {
    EXPECT_EQ(selectAuthMechanism("PLAIN\r\n"), AuthMechanism::Plain);
    EXPECT_EQ(selectAuthMechanism("plain AGEAYg==\r\n"), AuthMechanism::Plain);
    EXPECT_EQ(selectAuthMechanism("login\r\n"), AuthMechanism::Login);
    EXPECT_EQ(selectAuthMechanism("LOGINXYZ\r\n"), AuthMechanism::Login);
    EXPECT_EQ(selectAuthMechanism("Cram-Md5\r\n"), AuthMechanism::CramMd5);
    EXPECT_EQ(selectAuthMechanism("CRAM-MD\r\n"), AuthMechanism::None);
    EXPECT_EQ(selectAuthMechanism(" PLAIN\r\n"), AuthMechanism::None);
    EXPECT_EQ(selectAuthMechanism(""), AuthMechanism::None);
}

TEST(MechanismToken, EndsAtSpaceOrLineEnd) {
    EXPECT_EQ(mechanismToken("DIGEST-MD5 xyz\r\n"), "DIGEST-MD5");
    EXPECT_EQ(mechanismToken("GSSAPI\r\n"), "GSSAPI");
    EXPECT_EQ(mechanismToken("\r\n"), "");
    EXPECT_EQ(mechanismToken("X\0Y"s), "X");
}

TEST(DecodePlainResponse, SplitsAtNuls) {
    const auto plain = [](const std::string& bytes) {
        return decodePlainResponse(base64Encode(bytes) + "\r\n");
    };
    auto credentials = plain("\0alice\0secret"s);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->authorizationId, "");
    EXPECT_EQ(credentials->userName, "alice");
    EXPECT_EQ(credentials->password, "secret");

    credentials = plain("admin\0alice\0secret"s);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->authorizationId, "admin");
    EXPECT_EQ(credentials->userName, "alice");
    EXPECT_EQ(credentials->password, "secret");

    // Names and passwords beyond the classic 256-byte areas come through whole.
    const std::string longName(400, 'n'), longPassword(1000, 'p');
    credentials = plain("\0"s + longName + "\0"s + longPassword);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->userName, longName);
    EXPECT_EQ(credentials->password, longPassword);

    // Exactly two NULs (RFC 4616, 2), counted in the bytes the client encoded: padding and
    // the line end supply none.
    for (const std::string& bytes :
         {"abc"s, "alice\0secret"s, "\0alice\0secret\0"s, "\0alice\0sec\0ret"s, "\0\0\0"s, ""s}) {
        EXPECT_FALSE(plain(bytes)) << bytes;
        EXPECT_FALSE(decodePlainResponse(base64Encode(bytes))) << bytes;
    }
    EXPECT_TRUE(plain("\0\0"s));
    // Garbage decodes to something and simply fails to match later; it never throws.
    EXPECT_NO_THROW(decodePlainResponse("!!!!****\r\n"));
}

TEST(LoginPassword, TheDecodedLineMustBeThePasswordExactly) {
    const std::string encoded = base64Encode("s3cret");
    EXPECT_TRUE(loginPasswordMatches(encoded + "\r\n", "s3cret"));
    EXPECT_TRUE(loginPasswordMatches(encoded, "s3cret"));
    EXPECT_FALSE(loginPasswordMatches(encoded + "junk\r\n", "s3cret"));
    EXPECT_FALSE(loginPasswordMatches(base64Encode("s3cretWRONG") + "\r\n", "s3cret"));
    EXPECT_FALSE(loginPasswordMatches(base64Encode("S3cret") + "\r\n", "s3cret"));
    EXPECT_FALSE(loginPasswordMatches(encoded.substr(0, 4) + "\r\n", "s3cret"));
    // Padding carries no bytes, with or without it on the line (every length mod 3).
    for (const std::string password : {"a", "ab", "abc", "abcd"}) {
        std::string unpadded = base64Encode(password);
        while (unpadded.back() == '=') unpadded.pop_back();
        EXPECT_TRUE(loginPasswordMatches(base64Encode(password) + "\r\n", password)) << password;
        EXPECT_TRUE(loginPasswordMatches(unpadded + "\r\n", password)) << password;
        EXPECT_FALSE(loginPasswordMatches(base64Encode(password + '\0') + "\r\n", password));
    }
    // An empty stored password takes the empty answer and nothing else.
    EXPECT_TRUE(loginPasswordMatches("\r\n", ""));
    EXPECT_TRUE(loginPasswordMatches("=\r\n", ""));
    EXPECT_FALSE(loginPasswordMatches(base64Encode("anything") + "\r\n", ""));
    const std::string longPassword(5000, 'q');
    EXPECT_TRUE(loginPasswordMatches(base64Encode(longPassword) + "\r\n", longPassword));
}

TEST(InitialResponse, TheTextAfterTheMechanismNameBlanksSkipped) {
    struct Case {
        std::string argument, mechanism;
        std::optional<std::string> response;
    };
    const Case cases[] = {
        {"LOGIN dXNlcg==\r\n", "LOGIN ", "dXNlcg=="},
        {"login dXNlcg==\r\n", "LOGIN ", "dXNlcg=="},
        {"LOGIN    dXNlcg==\r\n", "LOGIN ", "dXNlcg=="},
        {"LOGIN\r\n", "LOGIN ", std::nullopt},
        {"LOGIN \r\n", "LOGIN ", std::nullopt},
        {"LOGIN    \r\n", "LOGIN ", std::nullopt},
        {"LOGINX\r\n", "LOGIN ", std::nullopt},
        {"PLAIN  AGEAYg==\r\n", "PLAIN ", "AGEAYg=="},
        {"PLAIN =", "PLAIN ", "="},
        {"PLAIN", "PLAIN ", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(initialResponse(c.argument, c.mechanism), c.response) << c.argument;
}

// RFC 4954, 4: "*" cancels; a response that is not base64 cannot be decoded.
TEST(CheckClientResponse, CancelBase64OrNot) {
    struct Case {
        std::string line;
        ResponseCheck check;
    };
    const Case cases[] = {
        {"AGJvYgB0d28=\r\n", ResponseCheck::Base64},
        {"AGJvYgB0d28=", ResponseCheck::Base64},
        {"AGJvYgB0d28\n", ResponseCheck::Base64},
        {"\r\n", ResponseCheck::Base64},   // the empty response
        {"=\r\n", ResponseCheck::Base64},  // the empty initial response
        {"*\r\n", ResponseCheck::Canceled},
        {"*", ResponseCheck::Canceled},
        {"**\r\n", ResponseCheck::NotBase64},
        {" *\r\n", ResponseCheck::NotBase64},
        {"AGJvYgB0d28=junk\r\n", ResponseCheck::NotBase64},
        {"AGJvYgB0d28= \r\n", ResponseCheck::NotBase64},
        {"AGJv\rYgB0\r\n", ResponseCheck::NotBase64},
        {"AGJv\0YgB0\r\n"s, ResponseCheck::NotBase64},
        {"AGJvYgB0d28=\r\n\r\n", ResponseCheck::NotBase64},
    };
    for (const Case& c : cases) EXPECT_EQ(checkClientResponse(c.line), c.check) << c.line;
}

TEST(DecodeResponseText, StopsAtTheFirstNul) {
    EXPECT_EQ(decodeResponseText(base64Encode("alice") + "\r\n"), "alice");
    EXPECT_EQ(decodeResponseText(base64Encode("al\0ice"s) + "\r\n"), "al");
    EXPECT_EQ(decodeResponseText("\r\n"), "");
}

// RFC 2195's own example: the challenge, the secret and the response the RFC prints.
TEST(VerifyCramMd5, Rfc2195Example) {
    CramMd5Exchange exchange;
    exchange.challenge = "<1896.697170952@postoffice.reston.mci.net>";
    exchange.storedPassword = "tanstaaftanstaaf";
    const std::string response = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw\r\n";
    exchange.userName = cramUserName(response);
    EXPECT_EQ(exchange.userName, "tim");
    EXPECT_TRUE(verifyCramMd5(exchange, response));
    EXPECT_FALSE(verifyCramMd5(exchange, response.substr(0, response.size() - 2) + "extra"));
    EXPECT_FALSE(verifyCramMd5(exchange, base64Encode("tim b913a602c7eda7a495b4e6e7334d3890 ")));

    CramMd5Exchange other = exchange;
    other.challenge = "<1896.697170953@postoffice.reston.mci.net>";
    EXPECT_FALSE(verifyCramMd5(other, response));
    other = exchange;
    other.storedPassword = "tanstaaftanstaaF";
    EXPECT_FALSE(verifyCramMd5(other, response));
    // Upper-case hex is a different text.
    EXPECT_FALSE(verifyCramMd5(exchange, base64Encode("tim B913A602C7EDA7A495B4E6E7334D3890")));
}

TEST(MakeCramChallenge, MessageIdInTheServerDomain) {
    const std::string challenge = makeCramChallenge(1234);
    EXPECT_TRUE(std::regex_match(challenge, std::regex(R"(<\d{14}\.[A-Za-z0-9]{11}@kestrevane>)")))
        << challenge;
}

}  // namespace
}  // namespace marrowin

// The account file reader shared by the panel and marrowin-server, and marrowin-server's command
// line: GNU long options, their values and their errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "accounts/account_file.h"
#include "headless/options.h"
#include "marrowin/engine_api.h"

namespace {

using accountFile::Account;
using headless::Options;

struct FileCase {
    const char* name;
    std::string text;
    std::vector<Account> accounts;
    std::vector<int> skipped;
};

TEST(AccountFileTest, LinesGiveAccountsOrAreSkipped) {
    const FileCase cases[] = {
        {"every line end and separator",
         "bob,one\r\ncarol, two\rdave  three\n\"erin\",\"four\"",
         {{"bob", "one"}, {"carol", "two"}, {"dave", "three"}, {"erin", "four"}},
         {}},
        {"quotes keep commas, blanks and doubled quotes; an open quote takes the rest",
         "\"b,o b\",\"say \"\"hi\"\"\",x\r\nann,\"open, quote\r\n",
         {{"b,o b", "say \"hi\""}, {"ann", "open, quote"}},
         {}},
        {"blank lines pass, short or empty fields and admin are skipped by line number",
         "\r\n bob\r\n,one\r\ncarol,\r\ncarol,,two\r\nadmin,other\r\n\t\r\nok,pw\r\n",
         {{"ok", "pw"}},
         {2, 3, 4, 5, 6}},
        {"a zero byte ends the text",
         std::string("bob,one\n\0carol,two\n", 20),
         {{"bob", "one"}},
         {}},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const accountFile::Contents contents = accountFile::parse(c.text);
        EXPECT_EQ(contents.accounts, c.accounts);
        EXPECT_EQ(contents.skippedLines, c.skipped);
    }
}

headless::ParsedCommandLine parse(std::vector<std::string_view> args) {
    return headless::parseCommandLine(args);
}

TEST(HeadlessOptionsTest, DefaultsAreThePanelsSetUp) {
    const auto parsed = parse({});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_EQ(o.action, headless::Action::Serve);
    EXPECT_EQ(o.smtpPort, 25);
    EXPECT_EQ(o.pop3Port, 110);
    EXPECT_TRUE(o.ipv6 && o.authRequired && o.popBeforeSmtp && o.logSystem);
    EXPECT_FALSE(o.mailThrough || o.randomUidl || o.logBody || o.logSmtp || o.logPop3 ||
                 o.transcripts);
}

TEST(HeadlessOptionsTest, ValuesJoinedOrSeparateAndEveryFlag) {
    const auto parsed =
        parse({"--smtp-port=2525", "--pop3-port", "1110", "--no-ipv6", "--accounts", "a.txt",
               "--accounts=b.txt", "--account", "bob:pw:with:colons", "--account=eve:x",
               "--no-auth-required", "--no-pop-before-smtp", "--mail-through", "--random-uidl",
               "--log-body", "--log=smtp,pop3", "--transcripts", "--"});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_EQ(o.smtpPort, 2525);
    EXPECT_EQ(o.pop3Port, 1110);
    EXPECT_FALSE(o.ipv6 || o.authRequired || o.popBeforeSmtp || o.logSystem);
    EXPECT_TRUE(o.mailThrough && o.randomUidl && o.logBody && o.logSmtp && o.logPop3 &&
                o.transcripts);
    EXPECT_EQ(o.accountFiles, (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(o.accounts, (std::vector<Account>{{"bob", "pw:with:colons"}, {"eve", "x"}}));
    EXPECT_EQ(parse({"--smtp-port", "0"}).options.smtpPort, 0);
    EXPECT_EQ(parse({"--help", "--bogus-after-help-is-still-checked"}).error,
              "unrecognized option '--bogus-after-help-is-still-checked'");
    EXPECT_EQ(parse({"-h"}).options.action, headless::Action::Help);
    EXPECT_EQ(parse({"--version"}).options.action, headless::Action::Version);
    const Options all = parse({"--log", "none", "--log", "all"}).options;
    EXPECT_TRUE(all.logSystem && all.logSmtp && all.logPop3);
}

TEST(HeadlessOptionsTest, BadCommandLinesSayWhatIsWrong) {
    const std::pair<std::vector<std::string_view>, std::string> cases[] = {
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "unrecognized option '-x'"},
        {{"serve"}, "unexpected argument 'serve'"},
        {{"--", "extra"}, "unexpected argument 'extra'"},
        {{"--smtp-port"}, "option '--smtp-port' requires an argument"},
        {{"--no-ipv6=yes"}, "option '--no-ipv6' doesn't allow an argument"},
        {{"--smtp-port", "65536"},
         "invalid port '65536' for --smtp-port (a number from 0 to 65535)"},
        {{"--pop3-port=-1"}, "invalid port '-1' for --pop3-port (a number from 0 to 65535)"},
        {{"--pop3-port=11x"}, "invalid port '11x' for --pop3-port (a number from 0 to 65535)"},
        {{"--smtp-port="}, "invalid port '' for --smtp-port (a number from 0 to 65535)"},
        {{"--account", "bob"}, "invalid account 'bob' for --account (USER:PASSWORD)"},
        {{"--account", ":pw"}, "invalid account ':pw' for --account (USER:PASSWORD)"},
        {{"--account", "bob:"}, "invalid account 'bob:' for --account (USER:PASSWORD)"},
        {{"--account", "admin:x"},
         "--account: the account admin is built in (password vorpa) and cannot be changed"},
        {{"--log", "system,mail"},
         "invalid log 'mail' for --log (a list of system, smtp, pop3, or all or none)"},
        {{"--accounts="}, "--accounts needs a file name"},
        {{"--smtp-port=0", "--pop3-port=0"},
         "both servers are off (--smtp-port 0 and --pop3-port 0)"},
        {{"--pacing", "fast"}, "invalid pacing 'fast' for --pacing (design or off)"},
        {{"--tls", "on"}, "invalid TLS mode 'on' for --tls (off, starttls or required)"},
        {{"--tls="}, "invalid TLS mode '' for --tls (off, starttls or required)"},
        {{"--smtps-port", "465x"},
         "invalid port '465x' for --smtps-port (a number from 0 to 65535)"},
        {{"--pop3s-port=65536"},
         "invalid port '65536' for --pop3s-port (a number from 0 to 65535)"},
        {{"--smtp-port=0", "--smtps-port=465"},
         "--smtps-port needs its server on (--smtp-port is 0)"},
        {{"--pop3-port=0", "--pop3s-port=995"},
         "--pop3s-port needs its server on (--pop3-port is 0)"},
        {{"--smtps-port=995", "--pop3s-port=995"},
         "port 995 is given to both --smtps-port and --pop3s-port"},
        {{"--pop3s-port=25"}, "port 25 is given to both --smtp-port and --pop3s-port"},
        {{"--tls=starttls", "--tls-cert=c.pem"},
         "--tls-cert needs --tls-key (the certificate's key)"},
        {{"--tls=starttls", "--tls-key=k.pem", "--tls-cert="},
         "--tls-key needs --tls-cert (the key's certificate)"},
        {{"--tls-export=x.pem"},
         "--tls-export needs TLS on a server that runs (--tls starttls or required, "
         "--smtps-port or --pop3s-port)"},
        {{"--pop3-port=0", "--tls=off", "--tls-cert=c.pem", "--tls-key=k.pem"},
         "--tls-cert needs TLS on a server that runs (--tls starttls or required, "
         "--smtps-port or --pop3s-port)"},
        {{"--tls=required", "--tls-export="}, "--tls-export needs a file name"},
        {{"--fault="}, "--fault needs a rule"},
        {{"--faults", ""}, "--faults needs a file name"},
        {{"--fault-seed", "-1"},
         "invalid seed '-1' for --fault-seed (a number from 0 to 4294967295)"},
        {{"--fault-seed=4294967296"},
         "invalid seed '4294967296' for --fault-seed (a number from 0 to 4294967295)"},
        {{"--fault-seed=7x"}, "invalid seed '7x' for --fault-seed (a number from 0 to 4294967295)"},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(parse(args).error, error);
    }
}

TEST(HeadlessOptionsTest, PacingProfile) {
    EXPECT_FALSE(parse({}).options.pacingOff);
    EXPECT_TRUE(parse({"--pacing=off"}).options.pacingOff);
    EXPECT_FALSE(parse({"--pacing", "off", "--pacing", "design"}).options.pacingOff);
}

TEST(HeadlessOptionsTest, ExtensionsAreOffUnlessAskedFor) {
    const Options plain = parse({}).options;
    EXPECT_FALSE(plain.pipelining || plain.smtpUtf8 || plain.enforceSize || plain.pop3Sasl);
    EXPECT_EQ(plain.sizeLimit, 1024000);
    EXPECT_EQ(plain.sizeLimit, MARROWIN_SMTP_DEFAULT_SIZE_LIMIT);

    const auto parsed = parse(
        {"--pipelining", "--smtputf8", "--size-limit", "5000", "--enforce-size", "--pop3-sasl"});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_TRUE(o.pipelining && o.smtpUtf8 && o.enforceSize && o.pop3Sasl);
    EXPECT_EQ(o.sizeLimit, 5000);
    EXPECT_EQ(parse({"--size-limit=0"}).options.sizeLimit, 0);
    EXPECT_EQ(parse({"--size-limit=2147483647"}).options.sizeLimit, 2147483647);
    for (const char* size : {"-1", "2147483648", "10k", "", " 5"}) {
        EXPECT_EQ(parse({"--size-limit", size}).error,
                  std::string("invalid size '") + size +
                      "' for --size-limit (a number of bytes from 0 to 2147483647)")
            << size;
    }
    EXPECT_EQ(parse({"--pipelining=yes"}).error, "option '--pipelining' doesn't allow an argument");
}

TEST(HeadlessOptionsTest, TlsOptions) {
    const Options plain = parse({}).options;
    EXPECT_EQ(plain.tls, headless::TlsMode::Off);
    EXPECT_EQ(plain.smtpsPort, 0);
    EXPECT_EQ(plain.pop3sPort, 0);
    EXPECT_TRUE(plain.tlsCertificate.empty() && plain.tlsKey.empty() && plain.tlsExport.empty());
    EXPECT_FALSE(headless::tlsInUse(plain));

    const auto parsed = parse({"--tls", "required", "--smtps-port=465", "--pop3s-port", "995",
                               "--tls-cert", "c.pem", "--tls-key=k.pem", "--tls-export", "e.pem"});
    ASSERT_EQ(parsed.error, "");
    const Options& o = parsed.options;
    EXPECT_EQ(o.tls, headless::TlsMode::Required);
    EXPECT_EQ(o.smtpsPort, 465);
    EXPECT_EQ(o.pop3sPort, 995);
    EXPECT_EQ(o.tlsCertificate, "c.pem");
    EXPECT_EQ(o.tlsKey, "k.pem");
    EXPECT_EQ(o.tlsExport, "e.pem");
    EXPECT_TRUE(headless::tlsInUse(o));
    EXPECT_EQ(parse({"--tls=starttls"}).options.tls, headless::TlsMode::StartTls);
    EXPECT_EQ(parse({"--tls=starttls", "--tls=off"}).options.tls, headless::TlsMode::Off);

    // TLS is in use when a server that runs has a mode or an implicit port.
    EXPECT_TRUE(headless::tlsInUse(parse({"--tls", "off", "--pop3s-port", "995"}).options));
    EXPECT_TRUE(headless::tlsInUse(parse({"--smtp-port=0", "--tls=starttls"}).options));
    // Empty file names are the generated pair; an implicit port of 0 is none.
    const auto generated = parse({"--tls=starttls", "--tls-cert=", "--tls-key=", "--smtps-port=0"});
    ASSERT_EQ(generated.error, "");
    EXPECT_TRUE(generated.options.tlsCertificate.empty() && generated.options.tlsKey.empty());
    // --help is not held to the rules of a run.
    EXPECT_EQ(parse({"--tls-export=x", "--help"}).error, "");
}

TEST(HeadlessOptionsTest, HelpHasALineForEveryOption) {
    const std::string help = headless::helpText();
    EXPECT_EQ(help.rfind("Usage: marrowin-server [OPTION]...\n", 0), 0u);
    for (const char* option : {"--smtp-port N ",
                               "--pop3-port N ",
                               "--no-ipv6 ",
                               "--accounts FILE",
                               "--account USER:PASSWORD",
                               "--no-auth-required ",
                               "--no-pop-before-smtp ",
                               "--mail-through ",
                               "--random-uidl ",
                               "--log-body ",
                               "--log LIST ",
                               "--transcripts ",
                               "--tls MODE ",
                               "--smtps-port N ",
                               "--pop3s-port N ",
                               "--tls-cert FILE ",
                               "--tls-key FILE ",
                               "--tls-export FILE ",
                               "--pipelining ",
                               "--smtputf8 ",
                               "--size-limit N ",
                               "--enforce-size ",
                               "--pop3-sasl ",
                               "--fault RULE ",
                               "--faults FILE ",
                               "--fault-seed N ",
                               "--version ",
                               "--help "})
        EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
    for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
}

TEST(HeadlessOptionsTest, AccountsComeFromFilesThenOptions) {
    char path[] = "/tmp/headless_accounts_XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    const std::string text = "ann,one\nadmin,x\nbob two\n";
    ASSERT_EQ(write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(descriptor);

    Options options;
    options.accountFiles = {path};
    options.accounts = {{"carol", "three"}};
    const headless::CollectedAccounts collected = headless::collectAccounts(options);
    EXPECT_EQ(collected.error, "");
    EXPECT_EQ(collected.accounts,
              (std::vector<Account>{{"ann", "one"}, {"bob", "two"}, {"carol", "three"}}));
    EXPECT_EQ(
        collected.warnings,
        std::vector<std::string>{std::string(path) +
                                 ":2: skipped (needs a user other than admin and a password)"});
    unlink(path);

    options.accountFiles = {path, "/"};
    EXPECT_EQ(headless::collectAccounts(options).error,
              std::string("cannot read accounts file '") + path + "': No such file or directory");
    options.accountFiles = {"/"};
    EXPECT_EQ(headless::collectAccounts(options).error,
              "cannot read accounts file '/': Is a directory");
}

TEST(HeadlessOptionsTest, FaultRulesComeFromFilesThenOptionsInOrder) {
    char path[] = "/tmp/headless_faults_XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    const std::string text = "# file\nsmtp MAIL drop";  // no last line end
    ASSERT_EQ(write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(descriptor);

    const auto parsed = parse({"--fault", "pop3 RETR drop", "--fault-seed=4294967295", "--faults",
                               path, "--fault=smtp RCPT reply \"452 full\""});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.faultSeed, 4294967295u);
    const headless::CollectedFaultRules collected = headless::collectFaultRules(parsed.options);
    EXPECT_EQ(collected.error, "");
    ASSERT_EQ(collected.sources.size(), 3u);
    EXPECT_EQ(collected.sources[0].label, std::string("--faults ") + path);
    EXPECT_EQ(collected.sources[1].label, "--fault 'pop3 RETR drop'");
    EXPECT_EQ(collected.joined(),
              "# file\nsmtp MAIL drop\npop3 RETR drop\nsmtp RCPT reply \"452 full\"\n");
    unlink(path);
    EXPECT_EQ(
        headless::collectFaultRules(parsed.options).error,
        std::string("cannot read fault rules file '") + path + "': No such file or directory");

    const auto none = parse({});
    EXPECT_FALSE(none.options.faultSeed);
    EXPECT_EQ(headless::collectFaultRules(none.options).joined(), "");
}

}  // namespace

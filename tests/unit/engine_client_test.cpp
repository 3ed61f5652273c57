// The typed engine client on the process-wide engine: each switch reaches its own engine switch,
// a start says whether the server listens, the TLS settings reach their own server, and the
// account calls reach the store.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "marrowin/engine_client.h"
#include "tests/unit/loopback_client.h"

namespace {

using marrowin::EngineClient;
using marrowin::Server;
using marrowin::Switch;
using marrowin::Switches;
using marrowin::TlsChoice;
using marrowin::TlsMode;

TEST(EngineClientTest, EachSwitchSetsItsOwnEngineSwitchOnly) {
    const std::pair<Switch, std::atomic<bool> Switches::*> rows[] = {
        {Switch::SmtpAuthRequired, &Switches::smtpAuthRequired},
        {Switch::SmtpLogMailBody, &Switches::smtpLogMailBody},
        {Switch::SmtpMailThrough, &Switches::smtpMailThrough},
        {Switch::SmtpPopBeforeSmtp, &Switches::smtpPopBeforeSmtp},
        {Switch::Pop3LogMailBody, &Switches::pop3LogMailBody},
        {Switch::Pop3RandomUidl, &Switches::pop3RandomUidl},
        {Switch::SmtpPipelining, &Switches::smtpPipelining},
        {Switch::SmtpUtf8, &Switches::smtpUtf8},
        {Switch::SmtpEnforceSize, &Switches::smtpEnforceSize},
        {Switch::Pop3Sasl, &Switches::pop3Sasl},
    };
    const EngineClient engine;
    Switches& switches = marrowin::Engine::instance().state().switches;
    for (const auto& [which, field] : rows) {
        for (const auto& [other, unused] : rows) engine.setSwitch(other, false);
        engine.setSwitch(which, true);
        for (const auto& [other, otherField] : rows)
            EXPECT_EQ((switches.*otherField).load(), otherField == field)
                << static_cast<int>(which) << " / " << static_cast<int>(other);
    }
    // The engine's own start values, for the tests that follow in this process.
    for (const auto& [which, unused] : rows) engine.setSwitch(which, false);
    engine.setSwitch(Switch::SmtpLogMailBody, true);
    engine.setSwitch(Switch::Pop3LogMailBody, true);
    engine.setSwitch(Switch::SmtpPopBeforeSmtp, true);
}

TEST(EngineClientTest, TheSizeLimitTakesNoNegativeValue) {
    const EngineClient engine;
    std::atomic<int32_t>& limit = marrowin::Engine::instance().state().switches.smtpSizeLimit;
    EXPECT_EQ(limit.load(), MARROWIN_SMTP_DEFAULT_SIZE_LIMIT);
    engine.setSmtpSizeLimit(0);
    EXPECT_EQ(limit.load(), 0);
    engine.setSmtpSizeLimit(-1);
    EXPECT_EQ(limit.load(), 0);
    Server_State(MARROWIN_POP3, MARROWIN_SMTP_SIZE_LIMIT, 77, 0);  // SMTP's setting only
    EXPECT_EQ(limit.load(), 0);
    engine.setSmtpSizeLimit(MARROWIN_SMTP_DEFAULT_SIZE_LIMIT);
    EXPECT_EQ(limit.load(), MARROWIN_SMTP_DEFAULT_SIZE_LIMIT);
}

TEST(EngineClientTest, StartSaysWhetherTheServerListens) {
    const EngineClient engine;
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = testing_support::loopbackAddress(0);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    ASSERT_EQ(listen(taken, 1), 0);
    EXPECT_FALSE(engine.startServer(Server::Smtp, ntohs(address.sin_port), false));
    close(taken);

    EXPECT_TRUE(engine.startServer(Server::Pop3, testing_support::freePort(), false));
    EXPECT_TRUE(engine.startServer(Server::Pop3, 1, false));  // already running: nothing changes
    engine.shutDown();
}

TEST(EngineClientTest, TlsSettingsReachTheirOwnServerAndAnUnusablePairFailsTheStart) {
    const EngineClient engine;
    marrowin::TlsSettings& tls = marrowin::Engine::instance().state().tls;
    engine.setTlsMode(Server::Smtp, TlsChoice::Required);
    engine.setTlsMode(Server::Pop3, TlsChoice::Offered);
    EXPECT_EQ(tls.mode(MARROWIN_SMTP), TlsMode::Required);
    EXPECT_EQ(tls.mode(MARROWIN_POP3), TlsMode::Offered);
    Server_State(MARROWIN_SMTP, MARROWIN_SMTP_TLS_MODE, 7, 0);  // no such mode: ignored
    EXPECT_EQ(tls.mode(MARROWIN_SMTP), TlsMode::Required);

    engine.setTlsFiles("/nonexistent/cert.pem", "/nonexistent/key.pem");
    EXPECT_FALSE(engine.startServer(Server::Smtp, testing_support::freePort(), false));
    engine.setTlsFiles("", "");
    engine.setTlsMode(Server::Smtp, TlsChoice::Off);
    engine.setTlsMode(Server::Pop3, TlsChoice::Off);
    EXPECT_EQ(tls.mode(MARROWIN_SMTP), TlsMode::Off);
}

TEST(EngineClientTest, AccountsAndMailboxes) {
    const EngineClient engine;
    EXPECT_TRUE(engine.addAccount("ec_ann", "pw"));
    engine.sendMail("ec_ann", "Subject: x\r\n\r\nhello\r\n.\r\n", 2);
    EXPECT_EQ(engine.countMessages("ec_ann"), 2);
    engine.clearMailbox("ec_ann");
    EXPECT_EQ(engine.countMessages("ec_ann"), 0);
    engine.deleteAccount("ec_ann");
    engine.sendMail("ec_ann", "Subject: x\r\n\r\nhello\r\n.\r\n");
    EXPECT_EQ(engine.countMessages("ec_ann"), 0);
    EXPECT_EQ(engine.version(), MARROWIN_ENGINE_VERSION);
}

}  // namespace

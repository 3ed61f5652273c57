// labels: unit
// The SMTP session on a fast-paced engine: the POP-before-SMTP grant at the relay gate.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/engine_state.h"
#include "engine/pop3/pop_before_smtp.h"
#include "engine/store/mail_store.h"
#include "tests/unit/loopback_client.h"

namespace marrowin {
namespace {

using testing_support::freePort;
using testing_support::LoopbackClient;

class PopBeforeSmtpGate : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_.store().setAccount("pat", "pw");
        engine_.state().switches.smtpAuthRequired.store(true);
        engine_.popBeforeSmtp().setClock([this] { return now_.load(); });
        engine_.popBeforeSmtp().recordPop3Login({"127.0.0.1", "localhost", 0, "pat"});
        port_ = freePort();
        engine_.state().server(kSmtp)->start(port_, false);
    }
    void TearDown() override { engine_.state().server(kSmtp)->close(); }

    // The reply to a local RCPT after a greeting: the relay gate's verdict.
    std::string rcptAfter(const std::string& greeting, bool resetFirst = false) {
        LoopbackClient client(port_);
        EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
        EXPECT_EQ(client.command(greeting).substr(0, 4), "250 ");
        if (resetFirst) client.command("RSET\r\n");
        client.command("MAIL FROM:<a@example.com>\r\n");
        return client.command("RCPT TO:<pat@kestrevane.localhost>\r\n");
    }

    static constexpr const char* kGranted =
        "250 2.1.5 <pat@kestrevane.localhost>... Recipient ok\r\n";
    static constexpr const char* kRejected =
        "550 5.7.1 <pat@kestrevane.localhost>... Relay operation rejected\r\n";

    Engine engine_{Pacing().scaled(0.02)};
    std::atomic<int64_t> now_{1'000'000};
    int port_ = 0;
};

TEST_F(PopBeforeSmtpGate, ALoginOpensTheGateFor120Seconds) {
    engine_.state().switches.smtpPopBeforeSmtp.store(true);
    now_ += 120;
    EXPECT_EQ(rcptAfter("HELO x\r\n"), kGranted);
    // RSET drops the grant.
    EXPECT_EQ(rcptAfter("HELO x\r\n", true), kRejected);
    now_ += 1;
    EXPECT_EQ(rcptAfter("HELO x\r\n"), kRejected);
}

TEST_F(PopBeforeSmtpGate, TheSwitchIsReadAtTheGreeting) {
    engine_.state().switches.smtpPopBeforeSmtp.store(false);
    LoopbackClient client(port_);
    client.line();
    // Switched on after the connection was accepted, before it greets: the grant applies.
    engine_.state().switches.smtpPopBeforeSmtp.store(true);
    EXPECT_EQ(client.command("HELO x\r\n").substr(0, 4), "250 ");
    client.command("MAIL FROM:<a@example.com>\r\n");
    EXPECT_EQ(client.command("RCPT TO:<pat@kestrevane.localhost>\r\n"), kGranted);

    engine_.state().switches.smtpPopBeforeSmtp.store(false);
    EXPECT_EQ(rcptAfter("HELO x\r\n"), kRejected);
}

}  // namespace
}  // namespace marrowin

// labels: unit
// The SMTP session on a fast-paced engine: the POP-before-SMTP grant at the relay gate.
#include <gtest/gtest.h>

#include "tests/unit/loopback_client.h"
#include "tests/unit/relay_gate_fixture.h"

namespace marrowin {
namespace {

using testing_support::LoopbackClient;

class PopBeforeSmtpGate : public RelayGateFixture {
  protected:
    void SetUp() override {
        RelayGateFixture::SetUp();
        engine_.popBeforeSmtp().recordPop3Login({"127.0.0.1", "localhost", 0, "pat"});
    }
};

TEST_F(PopBeforeSmtpGate, ALoginOpensTheGateFor120Seconds) {
    engine_.state().switches.smtpPopBeforeSmtp.store(true);
    now_ += 120;
    EXPECT_EQ(rcpt(), kGranted);
    // RSET clears the transaction only; the grant stays.
    EXPECT_EQ(rcpt(true), kGranted);
    now_ += 1;
    EXPECT_EQ(rcpt(), kRejected);
}

TEST_F(PopBeforeSmtpGate, TheSwitchIsReadAtTheGreeting) {
    engine_.state().switches.smtpPopBeforeSmtp.store(false);
    LoopbackClient client(smtpPort_);
    client.line();
    // Switched on after the connection was accepted, before it greets: the grant applies.
    engine_.state().switches.smtpPopBeforeSmtp.store(true);
    EXPECT_EQ(client.command("HELO x\r\n").substr(0, 4), "250 ");
    client.command("MAIL FROM:<a@example.com>\r\n");
    EXPECT_EQ(client.command("RCPT TO:<pat@kestrevane.localhost>\r\n"), kGranted);

    engine_.state().switches.smtpPopBeforeSmtp.store(false);
    EXPECT_EQ(rcpt(), kRejected);
}

}  // namespace
}  // namespace marrowin

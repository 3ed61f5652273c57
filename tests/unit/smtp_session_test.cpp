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

// A later greeting is answered as the first (RFC 5321, 4.1.4): it may grant what the first did
// not, and never takes a grant back.
TEST_F(PopBeforeSmtpGate, AGreetingAgainMayGrantAndNeverRevokes) {
    engine_.state().switches.smtpPopBeforeSmtp.store(true);
    now_ += 121;  // the recorded login has expired
    LoopbackClient client(smtpPort_);
    client.line();
    EXPECT_EQ(client.command("HELO x\r\n").substr(0, 4), "250 ");
    client.command("MAIL FROM:<a@example.com>\r\n");
    EXPECT_EQ(client.command("RCPT TO:<pat@kestrevane.localhost>\r\n"), kRejected);

    engine_.popBeforeSmtp().recordPop3Login({"127.0.0.1", "localhost", 0, "pat"});
    EXPECT_EQ(client.command("HELO x\r\n").substr(0, 4), "250 ");
    // The greeting reset the transaction.
    EXPECT_EQ(client.command("RCPT TO:<pat@kestrevane.localhost>\r\n"),
              "503 5.5.2 Sender first\r\n");
    client.command("MAIL FROM:<a@example.com>\r\n");
    EXPECT_EQ(client.command("RCPT TO:<pat@kestrevane.localhost>\r\n"), kGranted);

    now_ += 121;
    EXPECT_EQ(client.command("HELO x\r\n").substr(0, 4), "250 ");
    client.command("MAIL FROM:<a@example.com>\r\n");
    EXPECT_EQ(client.command("RCPT TO:<pat@kestrevane.localhost>\r\n"), kGranted);
}

}  // namespace
}  // namespace marrowin

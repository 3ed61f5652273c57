// An SMTP server on a fast-paced engine with authentication required, the account "pat", and a
// POP-before-SMTP clock the test turns by hand; the relay gate's verdict on pat as a recipient.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "engine/relay/pop_before_smtp.h"
#include "engine/store/mail_store.h"
#include "tests/unit/loopback_client.h"

namespace marrowin {

class RelayGateFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_.store().setAccount("pat", "pw");
        engine_.state().switches.smtpAuthRequired.store(true);
        engine_.popBeforeSmtp().setClock([this] { return now_.load(); });
        smtpPort_ = testing_support::freePort();
        engine_.state().server(kSmtp)->start(smtpPort_, false);
    }
    void TearDown() override { engine_.state().server(kSmtp)->close(); }

    // The reply to a local RCPT after HELO, on a connection of its own; RSET first if asked.
    std::string rcpt(bool resetFirst = false) {
        testing_support::LoopbackClient client(smtpPort_);
        EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
        EXPECT_EQ(client.command("HELO x\r\n").substr(0, 4), "250 ");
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
    int smtpPort_ = 0;
};

}  // namespace marrowin

// labels: unit
// The POP3 session on a fast-paced engine: what a login leaves behind for SMTP, and the claim
// on the maildrop when a session ends without QUIT.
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
#include "platform/clock.h"

namespace marrowin {
namespace {

int freePort() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

class LineClient {
  public:
    explicit LineClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        timeval limit{10, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        EXPECT_EQ(connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~LineClient() { close(socket_); }

    std::string line() {
        std::string text;
        char byte;
        while (recv(socket_, &byte, 1, 0) == 1) {
            text.push_back(byte);
            if (byte == '\n') break;
        }
        return text;
    }
    std::string command(const std::string& text) {
        send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
        return line();
    }
    // True once the server has closed the connection.
    bool closed() {
        char byte;
        return recv(socket_, &byte, 1, 0) == 0;
    }

  private:
    int socket_;
};

class Pop3SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine_.store().setAccount("pat", "pw");
        engine_.state().switches.smtpAuthRequired.store(true);
        engine_.state().switches.smtpPopBeforeSmtp.store(true);
        engine_.popBeforeSmtp().setClock([this] { return now_.load(); });
        pop3Port_ = freePort();
        engine_.state().server(kPop3)->start(pop3Port_, false);
        smtpPort_ = freePort();
        engine_.state().server(kSmtp)->start(smtpPort_, false);
    }
    void TearDown() override {
        engine_.state().server(kSmtp)->close();
        engine_.state().server(kPop3)->close();
    }

    // Greeted and logged in as pat.
    void logIn(LineClient& client) {
        EXPECT_EQ(client.line().substr(0, 36), "+OK KestreVane POP Server starting. ");
        EXPECT_EQ(client.command("USER pat\r\n"), "+OK Password required for pat.\r\n");
        EXPECT_EQ(client.command("PASS pw\r\n"), "+OK pat has 0 messages in 0 octets.\r\n");
    }

    void logInAndQuit() {
        LineClient client(pop3Port_);
        logIn(client);
        EXPECT_EQ(client.command("QUIT\r\n"), "+OK KestreVane POP server signing off.\r\n");
        EXPECT_TRUE(client.closed());
    }

    // The relay gate's verdict on a local recipient.
    std::string rcpt() {
        LineClient client(smtpPort_);
        client.line();
        client.command("HELO x\r\n");
        client.command("MAIL FROM:<a@example.com>\r\n");
        return client.command("RCPT TO:<pat@kestrevane.localhost>\r\n");
    }

    bool held() { return engine_.store().findMailbox("pat")->inUse(); }

    // The claim goes at the session's close step, shortly after the connection ends.
    bool releasedSoon() {
        for (int i = 0; i < 500 && held(); ++i) platform::sleepMs(10);
        return !held();
    }

    static constexpr const char* kGranted =
        "250 2.1.5 <pat@kestrevane.localhost>... Recipient ok\r\n";
    static constexpr const char* kRejected =
        "550 5.7.1 <pat@kestrevane.localhost>... Relay operation rejected\r\n";

    Engine engine_{Pacing().scaled(0.02)};
    std::atomic<int64_t> now_{1'000'000};
    int pop3Port_ = 0;
    int smtpPort_ = 0;
};

TEST_F(Pop3SessionTest, LoginAndQuitOpenTheRelayGateFor120Seconds) {
    EXPECT_EQ(rcpt(), kRejected);
    logInAndQuit();
    EXPECT_EQ(rcpt(), kGranted);
    now_ += 100;
    logInAndQuit();  // refreshes the one entry
    EXPECT_EQ(engine_.popBeforeSmtp().size(), 1u);
    now_ += 120;
    EXPECT_EQ(rcpt(), kGranted);
    now_ += 1;
    EXPECT_EQ(rcpt(), kRejected);
}

TEST_F(Pop3SessionTest, OnlyQuitAfterALoginIsRecorded) {
    {
        LineClient client(pop3Port_);
        client.line();
        EXPECT_EQ(client.command("USER pat\r\n"), "+OK Password required for pat.\r\n");
        EXPECT_EQ(client.command("PASS wrong\r\n"),
                  "-ERR [AUTH] Password supplied for pat is incorrect.\r\n");
        EXPECT_EQ(client.command("QUIT\r\n"), "+OK KestreVane POP server signing off.\r\n");
        EXPECT_TRUE(client.closed());
    }
    {
        LineClient client(pop3Port_);
        logIn(client);
    }  // dropped without QUIT
    EXPECT_TRUE(releasedSoon());
    EXPECT_EQ(engine_.popBeforeSmtp().size(), 0u);
    EXPECT_EQ(rcpt(), kRejected);
}

TEST_F(Pop3SessionTest, ClosingTheServerReleasesAHeldMaildrop) {
    LineClient client(pop3Port_);
    logIn(client);
    EXPECT_TRUE(held());
    engine_.state().server(kPop3)->close();
    EXPECT_FALSE(held());
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(engine_.popBeforeSmtp().size(), 0u);
}

}  // namespace
}  // namespace marrowin

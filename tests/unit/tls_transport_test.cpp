// labels: unit
// The TLS transport under a channel: the upgrade drops plaintext sent before it, lines and large
// message data cross it both ways, one call moves every record the socket allows and what it
// takes ahead is announced, only TLS 1.2 and 1.3 are spoken, and a handshake that fails says why.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <thread>

#include "engine/core/session_channel.h"
#include "engine/tls/self_signed.h"
#include "engine/tls/tls_transport.h"

namespace marrowin::tls {
namespace {

Pacing fastPacing() {
    Pacing pacing = Pacing().scaled(0.01);
    pacing.lineTimeoutMs = 2000;
    pacing.dataTimeoutMs = 2000;
    return pacing;
}

TlsCredentials testCredentials() {
    Outcome<SelfSignedPair> made = makeSelfSignedPair("localhost", std::time(nullptr));
    SelfSignedPair& pair = std::get<SelfSignedPair>(made);
    TlsCredentials credentials;
    credentials.certificate = std::move(pair.certificate);
    credentials.key = std::move(pair.key);
    return credentials;
}

// A client on the other end of a socket pair that trusts only the test certificate.
class TlsClient {
  public:
    TlsClient(int descriptor, X509* trusted, int maxVersion) : descriptor_(descriptor) {
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_security_level(context_, 0);  // lets the old-version case offer TLS 1.1
        SSL_CTX_set_min_proto_version(context_, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context_, maxVersion);
        X509_STORE_add_cert(SSL_CTX_get_cert_store(context_), trusted);
        SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(context_);
        SSL_set1_host(ssl_, "localhost");
        SSL_set_fd(ssl_, descriptor);
    }
    ~TlsClient() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
    }
    bool connect() { return SSL_connect(ssl_) == 1; }
    void write(const std::string& text) { SSL_write(ssl_, text.data(), (int)text.size()); }
    std::string read(size_t size) {
        std::string text(size, '\0');
        size_t got = 0;
        size_t received = 0;
        while (got < size && SSL_read_ex(ssl_, text.data() + got, size - got, &received) == 1) {
            got += received;
        }
        text.resize(got);
        return text;
    }
    std::string line() {
        std::string text;
        char byte;
        while (SSL_read(ssl_, &byte, 1) == 1) {
            text.push_back(byte);
            if (byte == '\n') break;
        }
        return text;
    }
    void rawWrite(const std::string& text) {
        ASSERT_EQ(::write(descriptor_, text.data(), text.size()), (ssize_t)text.size());
    }
    std::string rawLine() {
        std::string text;
        char byte;
        while (::read(descriptor_, &byte, 1) == 1) {
            text.push_back(byte);
            if (byte == '\n') break;
        }
        return text;
    }

  private:
    int descriptor_;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

class TlsTransportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        channel.connection().attach(ends[0]);
        peer = ends[1];
        auto built = TlsServerContext::build(credentials);
        ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const TlsServerContext>>(built));
        context = std::get<std::shared_ptr<const TlsServerContext>>(built);
    }
    void TearDown() override { close(peer); }

    int serverEnd() { return channel.connection().descriptor(); }

    // A transport straight over the server's end, past its handshake with client; null if that
    // failed.
    std::unique_ptr<SecureTransport> handshake(TlsClient& client) {
        std::unique_ptr<SecureTransport> transport = context->make();
        std::thread connecting([&] { client.connect(); });
        SecureTransport::Step step;
        while ((step = transport->handshake(serverEnd())) == SecureTransport::Step::WantRead ||
               step == SecureTransport::Step::WantWrite) {
            const short awaited = step == SecureTransport::Step::WantRead ? POLLIN : POLLOUT;
            pollfd entry{serverEnd(), awaited, 0};
            poll(&entry, 1, 2000);
        }
        connecting.join();
        if (step == SecureTransport::Step::Done) return transport;
        ADD_FAILURE() << transport->failure();
        return nullptr;
    }

    Pacing pacing = fastPacing();
    SessionChannel channel{pacing};
    int peer = -1;
    TlsCredentials credentials = testCredentials();
    std::shared_ptr<const TlsServerContext> context;
};

// The client pipelines a command after STARTTLS in the clear, as an attacker on the path would
// (RFC 3207, 6); it must be gone once TLS starts.
TEST_F(TlsTransportTest, UpgradeDropsPlaintextAndCarriesLinesAndLargeData) {
    const std::string body = std::string(200000, 'm') + "\r\n.\r\n";
    std::string clientGot;
    std::thread client([&] {
        TlsClient tls(peer, credentials.certificate.get(), TLS1_3_VERSION);
        tls.rawWrite("STARTTLS\r\nMAIL FROM:<injected@example.com>\r\n");
        if (tls.rawLine() != "220 go\r\n" || !tls.connect()) return;
        tls.write("NOOP\r\n" + body);
        clientGot = tls.line();
    });
    EXPECT_EQ(channel.readLine(), "STARTTLS\r\n");
    channel.writeReply("220 go");
    const SessionChannel::Upgrade upgrade = channel.upgrade(context->make());
    EXPECT_TRUE(upgrade.secure) << upgrade.detail;
    EXPECT_TRUE(channel.secure());
    EXPECT_EQ(upgrade.detail.rfind("TLSv1.3 TLS_", 0), 0u) << upgrade.detail;
    EXPECT_EQ(channel.readLine(), "NOOP\r\n");
    EXPECT_EQ(channel.readMessageData(), body);
    channel.writeReply("250 done");
    client.join();
    EXPECT_EQ(clientGot, "250 done\r\n");
}

// The channel pauses before each receive and each send; a call that moved one 16 KiB record
// would make a large message over TLS hundreds of pauses slower than over plain.
TEST_F(TlsTransportTest, OneCallMovesEveryRecordTheSocketAllows) {
    TlsClient tls(peer, credentials.certificate.get(), TLS1_3_VERSION);
    const std::unique_ptr<SecureTransport> transport = handshake(tls);
    ASSERT_TRUE(transport);

    // A stream socket pair queues a write whole before it returns: four records wait.
    const std::string toServer(64 * 1024, 'c');
    tls.write(toServer);
    std::string received(128 * 1024, '\0');
    const Transport::Result in = transport->receive(serverEnd(), received.data(), received.size());
    EXPECT_EQ(in.status, Transport::Status::Moved);
    ASSERT_EQ(in.bytes, toServer.size());
    EXPECT_TRUE(received.compare(0, in.bytes, toServer) == 0);

    const std::string toClient(64 * 1024, 's');
    const Transport::Result out = transport->send(serverEnd(), toClient.data(), toClient.size());
    EXPECT_EQ(out.status, Transport::Status::Moved);
    ASSERT_EQ(out.bytes, toClient.size());
    EXPECT_TRUE(tls.read(toClient.size()) == toClient);
}

// A receive takes all the socket holds in one go; what OpenSSL has not read of that yet is with
// the transport, not the socket, so buffered() must count it, or the channel would wait on a
// socket with nothing more to announce. Receives of 10 bytes over records of about that size
// leave whole records behind.
TEST_F(TlsTransportTest, BytesTakenAheadAreAnnouncedAndComeOutInOrder) {
    TlsClient tls(peer, credentials.certificate.get(), TLS1_3_VERSION);
    const std::unique_ptr<SecureTransport> transport = handshake(tls);
    ASSERT_TRUE(transport);
    std::string sent;
    for (int i = 0; i < 200; ++i) {
        const std::string line = "line " + std::to_string(i) + "\r\n";
        tls.write(line);  // a record each
        sent += line;
    }

    std::string received;
    char block[10];
    while (received.size() < sent.size()) {
        // As the channel does: the socket is waited on only when the transport holds nothing.
        pollfd entry{serverEnd(), POLLIN, 0};
        ASSERT_TRUE(transport->buffered() > 0 || poll(&entry, 1, 1000) == 1) << received.size();
        const Transport::Result result = transport->receive(serverEnd(), block, sizeof block);
        ASSERT_EQ(result.status, Transport::Status::Moved) << received.size();
        received.append(block, result.bytes);
    }
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(transport->buffered(), 0u);
}

TEST_F(TlsTransportTest, SpeaksTls12And13Only) {
    struct Case {
        int clientMax;
        bool secure;
        const char* detail;  // how the description or the failure starts
    };
    const Case cases[] = {
        {TLS1_2_VERSION, true, "TLSv1.2 "},
        {TLS1_3_VERSION, true, "TLSv1.3 "},
        {TLS1_1_VERSION, false, "unsupported protocol"},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        SessionChannel server(pacing);
        server.connection().attach(ends[0]);
        std::thread client([&] {
            TlsClient tls(ends[1], credentials.certificate.get(), c.clientMax);
            if (tls.connect()) tls.write("NOOP\r\n");
            shutdown(ends[1], SHUT_WR);
        });
        const SessionChannel::Upgrade upgrade = server.upgrade(context->make());
        EXPECT_EQ(upgrade.secure, c.secure) << c.clientMax << " " << upgrade.detail;
        EXPECT_EQ(upgrade.detail.rfind(c.detail, 0), 0u) << upgrade.detail;
        if (upgrade.secure) {
            EXPECT_EQ(server.readLine(), "NOOP\r\n");
        }
        client.join();
        close(ends[1]);
    }
}

TEST_F(TlsTransportTest, AFailedHandshakeSaysWhy) {
    struct Case {
        const char* sent;  // instead of a ClientHello; then the client hangs up
        const char* reason;
    };
    const Case cases[] = {
        {"EHLO plain\r\n", "wrong version number"},
        {"", "the client closed the connection"},
    };
    for (const Case& c : cases) {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        SessionChannel server(pacing);
        server.connection().attach(ends[0]);
        const std::string sent = c.sent;
        ASSERT_EQ(write(ends[1], sent.data(), sent.size()), (ssize_t)sent.size());
        shutdown(ends[1], SHUT_WR);
        const SessionChannel::Upgrade upgrade = server.upgrade(context->make());
        EXPECT_FALSE(upgrade.secure);
        EXPECT_FALSE(server.secure());
        EXPECT_EQ(upgrade.detail, c.reason);
        close(ends[1]);
    }
}

TEST(TlsServerContext, AKeyThatIsNotTheCertificatesIsRefusedNamingTheFile) {
    TlsCredentials credentials = testCredentials();
    credentials.key = testCredentials().key;
    credentials.keyFile = "/somewhere/key.pem";
    auto built = TlsServerContext::build(credentials);
    ASSERT_TRUE(std::holds_alternative<TlsError>(built));
    EXPECT_EQ(std::get<TlsError>(built).message.rfind("/somewhere/key.pem: ", 0), 0u)
        << std::get<TlsError>(built).message;
}

}  // namespace
}  // namespace marrowin::tls

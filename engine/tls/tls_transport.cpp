#include "engine/tls/tls_transport.h"

#include <openssl/err.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace marrowin::tls {

namespace {

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslFree>;

// The socket under OpenSSL, and what was received from it ahead of OpenSSL's reads. OpenSSL asks
// for a record's header, then its body; the kernel grows a connection's receive window with what
// each receive takes, and stayed at its first 128 KiB under such small receives, so a large
// message came in at one window per paced pause. What the kernel holds is therefore taken in one
// receive, as a plain receive takes it, and handed out from here.
struct SocketSide {
    int descriptor = -1;
    std::unique_ptr<char[]> ahead;
    size_t aheadSize = 0;
    size_t taken = 0;

    size_t held() const { return aheadSize - taken; }
    void drop() {
        ahead.reset();
        aheadSize = taken = 0;
    }
};

SocketSide& sideOf(BIO* bio) {
    return *static_cast<SocketSide*>(BIO_get_data(bio));
}

// Bytes the kernel holds for the next receive; 0 when it cannot say.
size_t queuedBytes(int descriptor) {
    int queued = 0;
    return ioctl(descriptor, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued)
                                                                   : 0;
}

// OpenSSL's own socket BIO writes with write(2), which raises SIGPIPE when the client has gone;
// this one sends as the plain transport does, and never blocks.
int bioWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t sent = ::send(sideOf(bio).descriptor, data, static_cast<size_t>(size),
                                MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

ssize_t receiveNow(BIO* bio, char* buffer, size_t size) {
    const ssize_t received = recv(sideOf(bio).descriptor, buffer, size, MSG_DONTWAIT);
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) BIO_set_retry_read(bio);
    return received;
}

int bioRead(BIO* bio, char* buffer, int size) {
    BIO_clear_retry_flags(bio);
    SocketSide& side = sideOf(bio);
    const size_t wanted = static_cast<size_t>(size);
    if (side.held() == 0) {
        const size_t queued = queuedBytes(side.descriptor);
        // Without memory for all of it, OpenSSL's own small receive still works.
        char* ahead = queued > wanted ? new (std::nothrow) char[queued] : nullptr;
        if (!ahead) return static_cast<int>(receiveNow(bio, buffer, wanted));
        side.ahead.reset(ahead);
        const ssize_t received = receiveNow(bio, ahead, queued);
        if (received <= 0) {
            side.drop();
            return static_cast<int>(received);
        }
        side.aheadSize = static_cast<size_t>(received);
    }
    const size_t handed = std::min(side.held(), wanted);
    std::memcpy(buffer, side.ahead.get() + side.taken, handed);
    side.taken += handed;
    if (side.held() == 0) side.drop();
    return static_cast<int>(handed);
}

long bioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "marrowin socket");
        BIO_meth_set_write(made, bioWrite);
        BIO_meth_set_read(made, bioRead);
        BIO_meth_set_ctrl(made, bioControl);
        return made;
    }();
    return method;
}

// The last reason OpenSSL gave, in its own words ("wrong version number", "no shared cipher").
std::string openSslReason(std::string_view otherwise) {
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    if (ERR_GET_REASON(error) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        return "the client closed the connection";
    }
    const char* reason = error ? ERR_reason_error_string(error) : nullptr;
    return reason ? reason : std::string(otherwise);
}

class TlsTransport final : public SecureTransport {
  public:
    explicit TlsTransport(SslPtr ssl) : ssl_(std::move(ssl)) {}

    Step handshake(int descriptor) override {
        if (!ssl_) {
            failure_ = "no memory for a TLS connection";
            return Step::Failed;
        }
        if (!SSL_get_rbio(ssl_.get())) {
            BIO* bio = BIO_new(socketMethod());
            socket_.descriptor = descriptor;
            BIO_set_data(bio, &socket_);
            BIO_set_init(bio, 1);
            SSL_set_bio(ssl_.get(), bio, bio);
        }
        ERR_clear_error();
        errno = 0;
        const int result = SSL_accept(ssl_.get());
        if (result == 1) {
            established_ = true;
            return Step::Done;
        }
        switch (SSL_get_error(ssl_.get(), result)) {
            case SSL_ERROR_WANT_READ:
                return Step::WantRead;
            case SSL_ERROR_WANT_WRITE:
                return Step::WantWrite;
            case SSL_ERROR_SYSCALL:
                failure_ = errno ? std::strerror(errno) : "the client closed the connection";
                ERR_clear_error();
                return Step::Failed;
            default:
                failure_ = openSslReason("refused by OpenSSL");
                return Step::Failed;
        }
    }

    std::string failure() const override { return failure_; }

    std::string description() const override {
        return std::string(SSL_get_version(ssl_.get())) + " " + SSL_get_cipher_name(ssl_.get());
    }

    bool secure() const override { return established_; }

    // Bytes received ahead count too: no socket wait would announce them either.
    size_t buffered() const override {
        return broken_ ? 0 : static_cast<size_t>(SSL_pending(ssl_.get())) + socket_.held();
    }

    // OpenSSL hands out one record (at most 16 KiB) per read and writes one per call; the
    // channel pauses before each receive and send, so one call here moves as many records as the
    // socket allows without blocking, as a plain receive or send moves all it can.
    Result receive(int, char* buffer, size_t size) override {
        if (broken_) return {Status::Closed};
        size_t total = 0;
        while (total < size) {
            size_t received = 0;
            ERR_clear_error();
            const int result = SSL_read_ex(ssl_.get(), buffer + total, size - total, &received);
            if (result != 1) return total > 0 ? movedBefore(total) : failed(result);
            total += received;
        }
        return {Status::Moved, total};
    }

    // A record the socket took only in part stays with OpenSSL; the next call, given the bytes
    // from the first one not counted here, finishes it.
    Result send(int, const char* data, size_t size) override {
        if (broken_) return {Status::Closed};
        size_t total = 0;
        while (total < size) {
            size_t sent = 0;
            ERR_clear_error();
            errno = 0;
            const int result = SSL_write_ex(ssl_.get(), data + total, size - total, &sent);
            if (result != 1) return total > 0 ? movedBefore(total) : failed(result);
            total += sent;
        }
        return {Status::Moved, total};
    }

    void closeNotify(int) override {
        // One try: the session is closing and waits for nobody's answer.
        if (established_ && !broken_) SSL_shutdown(ssl_.get());
        ERR_clear_error();
    }

  private:
    // Bytes moved before a call that could not go on: they count now; the next call meets the
    // same condition again and reports it.
    static Result movedBefore(size_t total) {
        ERR_clear_error();
        return {Status::Moved, total};
    }

    Result failed(int result) {
        const int error = SSL_get_error(ssl_.get(), result);
        if (error == SSL_ERROR_WANT_READ) return {Status::WantRead};
        if (error == SSL_ERROR_WANT_WRITE) return {Status::WantWrite};
        // After any other error OpenSSL forbids further use, close_notify included.
        broken_ = true;
        const bool gone = error == SSL_ERROR_SYSCALL && (errno == EPIPE || errno == ECONNRESET);
        ERR_clear_error();
        return {gone ? Status::PeerGone : Status::Closed};
    }

    SocketSide socket_;  // before ssl_, so the BIO that points to it goes first
    SslPtr ssl_;
    std::string failure_;
    bool established_ = false;
    bool broken_ = false;
};

}  // namespace

Outcome<std::shared_ptr<const TlsServerContext>> TlsServerContext::build(
    const TlsCredentials& credentials) {
    ERR_clear_error();
    const std::string file = credentials.certificateFile.string();
    SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
    if (!context) return TlsError{file + ": " + openSslReason("no TLS context")};
    SSL_CTX* ctx = context.get();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Renegotiation is an old source of trouble and no mail client needs it.
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // The channel sends what fits and retries the rest from wherever its buffer then is; an idle
    // session (most of them, waiting for a command) gives its record buffers back.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                              SSL_MODE_RELEASE_BUFFERS);
    if (SSL_CTX_use_certificate(ctx, credentials.certificate.get()) != 1) {
        return TlsError{file + ": " + openSslReason("certificate refused")};
    }
    for (const X509Ptr& certificate : credentials.chain) {
        if (SSL_CTX_add1_chain_cert(ctx, certificate.get()) != 1) {
            return TlsError{file + ": " + openSslReason("chain certificate refused")};
        }
    }
    if (SSL_CTX_use_PrivateKey(ctx, credentials.key.get()) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        return TlsError{credentials.keyFile.string() + ": " + openSslReason("key refused")};
    }
    return std::shared_ptr<const TlsServerContext>(new TlsServerContext(std::move(context)));
}

std::unique_ptr<SecureTransport> TlsServerContext::make() const {
    return std::make_unique<TlsTransport>(SslPtr(SSL_new(context_.get())));
}

}  // namespace marrowin::tls

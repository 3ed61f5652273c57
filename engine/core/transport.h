// What a connection's bytes travel over: the plain socket, or a secure layer on top of it. The
// channel owns the waits, time-outs and pacing; a transport only moves bytes without blocking and
// says what it is waiting for, so every transport is paced and timed out alike.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace marrowin {

class Transport {
  public:
    enum class Status {
        Moved,      // bytes moved (their count is in the result)
        Retry,      // interrupted or nothing to move yet: wait as before and try again
        WantRead,   // the layer needs the client's bytes first
        WantWrite,  // the layer needs to send first
        Closed,     // an orderly end, or a fault that ends the connection
        PeerGone,   // a send found the peer gone
    };
    struct Result {
        Status status;
        size_t bytes = 0;
    };

    virtual ~Transport() = default;
    virtual Result receive(int descriptor, char* buffer, size_t size) = 0;
    virtual Result send(int descriptor, const char* data, size_t size) = 0;
    // Bytes already received and decoded, which no socket wait would announce.
    virtual size_t buffered() const { return 0; }
    // True once the bytes are protected.
    virtual bool secure() const { return false; }
    // Tells the peer that no more data follows, without waiting; before the socket closes.
    virtual void closeNotify(int /*descriptor*/) {}
};

// The socket as it is: recv, and sends that never block or raise SIGPIPE.
class PlainTransport final : public Transport {
  public:
    Result receive(int descriptor, char* buffer, size_t size) override;
    Result send(int descriptor, const char* data, size_t size) override;
};

// A secure transport whose handshake runs over the socket before any data moves.
class SecureTransport : public Transport {
  public:
    enum class Step { Done, WantRead, WantWrite, Failed };
    // One handshake step; after Failed, failure() says why.
    virtual Step handshake(int descriptor) = 0;
    virtual std::string failure() const = 0;
    // The protocol version and cipher, once the handshake is done ("TLSv1.3 TLS_AES_...").
    virtual std::string description() const = 0;
};

// Made once per server start from its certificate; makes one transport per connection.
class SecureTransportFactory {
  public:
    virtual ~SecureTransportFactory() = default;
    virtual std::unique_ptr<SecureTransport> make() const = 0;
};

// TLS on a server, chosen before it starts: not at all, offered (STARTTLS, STLS), or required
// before the commands that carry credentials or mail.
enum class TlsMode { Off, Offered, Required };

}  // namespace marrowin

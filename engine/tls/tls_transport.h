// The TLS transport under a session's channel: OpenSSL's server side over the connected socket,
// one context per server start, built from the server's certificate and key.
#pragma once

#include <openssl/ssl.h>

#include <memory>

#include "engine/core/transport.h"
#include "engine/tls/tls_credentials.h"
#include "engine/tls/tls_error.h"

namespace marrowin::tls {

struct SslCtxFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;

// TLS 1.2 and 1.3 only. Its transports share the context, which OpenSSL counts references to, so
// a connection may outlive the server start that made it.
class TlsServerContext final : public SecureTransportFactory {
  public:
    // The error names the certificate file and what OpenSSL refused.
    static Outcome<std::shared_ptr<const TlsServerContext>> build(
        const TlsCredentials& credentials);

    std::unique_ptr<SecureTransport> make() const override;

  private:
    explicit TlsServerContext(SslCtxPtr context) : context_(std::move(context)) {}
    SslCtxPtr context_;
};

}  // namespace marrowin::tls

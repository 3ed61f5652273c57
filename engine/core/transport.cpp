#include "engine/core/transport.h"

#include <sys/socket.h>

#include <cerrno>

namespace marrowin {

Transport::Result PlainTransport::receive(int descriptor, char* buffer, size_t size) {
    const ssize_t received = recv(descriptor, buffer, size, 0);
    if (received > 0) return {Status::Moved, static_cast<size_t>(received)};
    // An orderly close or a hard error ends the read; only interruptions are retried.
    if (received < 0 && (errno == EINTR || errno == EAGAIN)) return {Status::Retry};
    return {Status::Closed};
}

Transport::Result PlainTransport::send(int descriptor, const char* data, size_t size) {
    const ssize_t result = ::send(descriptor, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (result > 0) return {Status::Moved, static_cast<size_t>(result)};
    if (result < 0 && (errno == EINTR || errno == EAGAIN)) return {Status::Retry};
    if (result < 0 && (errno == EPIPE || errno == ECONNRESET)) return {Status::PeerGone};
    return {Status::Closed};
}

}  // namespace marrowin

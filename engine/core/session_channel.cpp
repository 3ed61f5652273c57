#include "engine/core/session_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace marrowin {

namespace {

constexpr size_t kReceiveBlock = 64 * 1024;

bool waitFor(int descriptor, short events, int timeoutMs) {
    pollfd entry{descriptor, events, 0};
    for (;;) {
        int ready = poll(&entry, 1, timeoutMs);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace

size_t findEndOfData(std::string_view data) {
    if (data.starts_with(".\r\n")) return 3;
    // The mark is LF "." CR LF; a line end of a bare LF before the dot counts too.
    const size_t found = data.find("\n.\r\n");
    return found == std::string_view::npos ? found : found + 4;
}

SessionChannel::Fill SessionChannel::fill(int timeoutMs) {
    const int descriptor = connection_.descriptor();
    if (descriptor < 0) return Fill::Closed;
    char block[4096];
    for (;;) {
        if (!waitFor(descriptor, POLLIN, timeoutMs)) return Fill::Closed;
        const ssize_t received = recv(descriptor, block, sizeof block, 0);
        if (received > 0) {
            pending_.append(block, static_cast<size_t>(received));
            return Fill::Data;
        }
        // An orderly close or a hard error ends the read; only interruptions are retried.
        if (received == 0 || (errno != EINTR && errno != EAGAIN)) return Fill::Closed;
        platform::sleepMs(pacing_.readRetryMs);
    }
}

std::optional<std::string> SessionChannel::readLine() {
    std::lock_guard lock(ioLock_);
    std::optional<std::string> line;
    size_t scanned = 0;
    for (;;) {
        const size_t limit = std::min(pending_.size(), kMaxLine);
        const size_t end = pending_.find('\n', scanned);
        if (end != std::string::npos && end < limit) {
            line = pending_.substr(0, end + 1);
            break;
        }
        if (limit == kMaxLine) {
            line = pending_.substr(0, kMaxLine);
            break;
        }
        scanned = pending_.size();
        if (fill(pacing_.lineTimeoutMs) == Fill::Closed) break;
    }
    if (line) {
        pending_.erase(0, line->size());
        transcript().clientLine(*line);
    }
    return line;
}

std::string SessionChannel::readMessageData() {
    std::lock_guard lock(ioLock_);
    // Blocks are kept apart and joined once at the end, so a large message costs about twice its
    // size at its peak instead of the three times a doubling buffer needs.
    std::vector<std::string> blocks;
    std::string tail;  // the last few bytes, to find a mark that spans two blocks
    size_t total = 0;
    size_t endAt = std::string::npos;
    const int descriptor = connection_.descriptor();

    auto take = [&](std::string bytes) {
        const std::string window = tail + bytes;
        size_t end = total == tail.size() ? findEndOfData(window) : window.find("\n.\r\n");
        if (end != std::string::npos) {
            end = end + (total == tail.size() ? 0 : 4) - tail.size();
            pending_.insert(0, bytes.substr(end));
            bytes.resize(end);
            endAt = total + end;
        }
        total += bytes.size();
        tail = window.substr(window.size() > 4 ? window.size() - 4 : 0);
        blocks.push_back(std::move(bytes));
    };

    if (!pending_.empty()) take(std::exchange(pending_, {}));
    std::vector<char> block(kReceiveBlock);
    while (endAt == std::string::npos && descriptor >= 0) {
        platform::sleepMs(pacing_.sendDelayMs);
        if (!waitFor(descriptor, POLLIN, pacing_.dataTimeoutMs)) break;
        const ssize_t received = recv(descriptor, block.data(), block.size(), 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (received <= 0) break;  // closed by the peer or broken: hand over what arrived
        take(std::string(block.data(), static_cast<size_t>(received)));
    }

    std::string data;
    data.reserve(total);
    for (std::string& piece : blocks) {
        data.append(piece);
        std::string().swap(piece);
    }
    if (logMailBody_) transcript().clientLine(data);
    return data;
}

size_t SessionChannel::send(std::string_view bytes) {
    const int descriptor = connection_.descriptor();
    size_t sent = 0;
    while (sent < bytes.size() && descriptor >= 0 && !peerGone_.load()) {
        platform::sleepMs(pacing_.sendDelayMs);
        if (!waitFor(descriptor, POLLOUT, pacing_.writeTimeoutMs)) break;
        const ssize_t result = ::send(descriptor, bytes.data() + sent, bytes.size() - sent,
                                      MSG_NOSIGNAL | MSG_DONTWAIT);
        if (result < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (result < 0 && (errno == EPIPE || errno == ECONNRESET)) peerGone_.store(true);
        if (result <= 0) break;
        sent += static_cast<size_t>(result);
    }
    return sent;
}

void SessionChannel::writeReply(std::string_view text) {
    // A gone peer is not answered, and the traffic log shows only replies that were sent.
    if (peerGone_.load()) return;
    std::string reply(text);
    if (reply.empty() || reply.back() != '\n') reply.append("\r\n");
    {
        std::lock_guard lock(ioLock_);
        transcript().serverLine(reply);
    }
    send(reply);
}

size_t SessionChannel::writeMessageData(std::string_view data) {
    if (peerGone_.load()) return 0;
    if (logMailBody_) transcript().serverLine(data);
    return send(data);
}

}  // namespace marrowin

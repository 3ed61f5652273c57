#include "engine/core/session_channel.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace marrowin {

namespace {

constexpr size_t kFirstHeldSize = 1024;

bool waitFor(int descriptor, short events, int timeoutMs) {
    pollfd entry{descriptor, events, 0};
    for (;;) {
        int ready = poll(&entry, 1, timeoutMs);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

// Bytes the kernel holds for the next receive; 0 when it cannot say.
size_t queuedBytes(int descriptor) {
    int queued = 0;
    return ioctl(descriptor, FIONREAD, &queued) == 0 && queued > 0 ? static_cast<size_t>(queued)
                                                                   : 0;
}

}  // namespace

void MessageDataBlocks::take(std::string bytes, std::string& rest) {
    if (complete()) {
        rest.insert(0, bytes);
        return;
    }
    // A mark that spans two blocks begins in the last three bytes taken; only those and the first
    // three new ones are copied to look for it.
    const std::string seam = tail_ + bytes.substr(0, 3);
    size_t end = total_ == tail_.size() ? findEndOfData(seam) : seam.find("\n.\r\n");
    if (end != std::string::npos && total_ != tail_.size()) end += 4;
    if (end != std::string::npos) {
        end -= tail_.size();
    } else if (const size_t found = bytes.find("\n.\r\n"); found != std::string::npos) {
        end = found + 4;
    }
    if (end != std::string::npos) {
        rest.insert(0, bytes, end);
        bytes.resize(end);
        complete_ = true;
    }
    tail_ = bytes.size() >= 3 ? bytes.substr(bytes.size() - 3) : (tail_ + bytes);
    if (tail_.size() > 3) tail_.erase(0, tail_.size() - 3);
    total_ += bytes.size();
    blocks_.push_back(std::move(bytes));
}

std::string MessageDataBlocks::join() {
    std::string data;
    data.reserve(total_);
    for (std::string& block : blocks_) {
        data.append(block);
        std::string().swap(block);
    }
    blocks_.clear();
    return data;
}

size_t findEndOfData(std::string_view data) {
    if (data.starts_with(".\r\n")) return 3;
    // The mark is LF "." CR LF; a line end of a bare LF before the dot counts too.
    const size_t found = data.find("\n.\r\n");
    return found == std::string_view::npos ? found : found + 4;
}

int64_t SessionChannel::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t SessionChannel::msSinceProgress() const {
    return nowMs() - lastProgressMs_.load();
}

bool SessionChannel::waitForClient(int descriptor, int timeoutMs) {
    waitingForClient_.store(true);
    const bool ready = waitFor(descriptor, POLLIN, timeoutMs);
    // However the wait ended, its time was the client's, not a stall of ours.
    noteProgress();
    waitingForClient_.store(false);
    return ready;
}

SessionChannel::Fill SessionChannel::fill(int timeoutMs) {
    const int descriptor = connection_.descriptor();
    if (descriptor < 0) return Fill::Closed;
    char block[4096];
    for (;;) {
        if (!waitForClient(descriptor, timeoutMs)) return Fill::Closed;
        const ssize_t received = recv(descriptor, block, sizeof block, 0);
        if (received > 0) {
            noteProgress();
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
    MessageDataBlocks blocks;
    if (!pending_.empty()) blocks.take(std::exchange(pending_, {}), pending_);
    const int descriptor = connection_.descriptor();
    // Each pause takes in up to half of a buffer that starts at 1 KiB and doubles once the data
    // would fill it, so a receive grows with the message and takes what the kernel queued during
    // the pause. The buffer is only notional: each receive gets a block of its own, sized to what
    // is queued, and the blocks are joined once at the end.
    size_t held = kFirstHeldSize;
    while (!blocks.complete() && descriptor >= 0) {
        platform::sleepMs(pacing_.sendDelayMs);
        if (!waitForClient(descriptor, pacing_.dataTimeoutMs)) break;
        std::string block(std::min(held / 2, std::max<size_t>(queuedBytes(descriptor), 1)), '\0');
        const ssize_t received = recv(descriptor, block.data(), block.size(), 0);
        if (received < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (received <= 0) break;  // closed by the peer or broken: hand over what arrived
        noteProgress();
        block.resize(static_cast<size_t>(received));
        blocks.take(std::move(block), pending_);
        if (blocks.total() + held / 2 >= held) held *= 2;
    }
    std::string data = blocks.join();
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
        noteProgress();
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

#include "engine/core/session_channel.h"

#include <fcntl.h>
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
        // Bytes a secure layer already decoded would never wake a socket wait.
        if (transport_->buffered() == 0 && !waitForClient(descriptor, timeoutMs)) {
            return Fill::Closed;
        }
        const Transport::Result received = transport_->receive(descriptor, block, sizeof block);
        switch (received.status) {
            case Transport::Status::Moved:
                noteProgress();
                pending_.append(block, received.bytes);
                return Fill::Data;
            case Transport::Status::Retry:
                platform::sleepMs(pacing_.readRetryMs);
                break;
            case Transport::Status::WantRead:
                break;
            case Transport::Status::WantWrite:
                if (!waitFor(descriptor, POLLOUT, pacing_.writeTimeoutMs)) return Fill::Closed;
                break;
            case Transport::Status::Closed:
            case Transport::Status::PeerGone:
                return Fill::Closed;
        }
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
        const size_t buffered = transport_->buffered();
        if (buffered == 0 && !waitForClient(descriptor, pacing_.dataTimeoutMs)) break;
        const size_t queued = queuedBytes(descriptor) + buffered;
        std::string block(std::min(held / 2, std::max<size_t>(queued, 1)), '\0');
        const Transport::Result received =
            transport_->receive(descriptor, block.data(), block.size());
        if (received.status == Transport::Status::WantWrite &&
            !waitFor(descriptor, POLLOUT, pacing_.writeTimeoutMs)) {
            break;
        }
        if (received.status == Transport::Status::Retry ||
            received.status == Transport::Status::WantRead ||
            received.status == Transport::Status::WantWrite) {
            continue;
        }
        // Closed by the peer or broken: hand over what arrived.
        if (received.status != Transport::Status::Moved) break;
        noteProgress();
        block.resize(received.bytes);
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
    short awaited = POLLOUT;
    while (sent < bytes.size() && descriptor >= 0 && !peerGone_.load()) {
        platform::sleepMs(pacing_.sendDelayMs);
        if (!waitFor(descriptor, awaited, pacing_.writeTimeoutMs)) break;
        const Transport::Result result =
            transport_->send(descriptor, bytes.data() + sent, bytes.size() - sent);
        // A secure layer may have to read before it can write again.
        awaited = result.status == Transport::Status::WantRead ? POLLIN : POLLOUT;
        if (result.status == Transport::Status::Retry ||
            result.status == Transport::Status::WantRead ||
            result.status == Transport::Status::WantWrite) {
            continue;
        }
        if (result.status == Transport::Status::PeerGone) peerGone_.store(true);
        if (result.status != Transport::Status::Moved) break;
        noteProgress();
        sent += result.bytes;
    }
    return sent;
}

SessionChannel::Upgrade SessionChannel::upgrade(std::unique_ptr<SecureTransport> secure) {
    std::lock_guard lock(ioLock_);
    // What the client sent before the handshake was sent in the clear, where anyone on the path
    // may have put it; none of it may count as said under TLS (RFC 3207, 6; RFC 2595, 4).
    pending_.clear();
    const int descriptor = connection_.descriptor();
    if (descriptor < 0) return {false, "the connection is closed"};
    // The secure layer reads whole records; it must get "not yet" from the socket, never block.
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    for (;;) {
        switch (secure->handshake(descriptor)) {
            case SecureTransport::Step::Done:
                noteProgress();
                transport_ = std::move(secure);
                secure_.store(true);
                return {true, static_cast<SecureTransport&>(*transport_).description()};
            case SecureTransport::Step::WantRead:
                if (!waitForClient(descriptor, pacing_.lineTimeoutMs)) {
                    return {false, "the client sent no handshake in time"};
                }
                break;
            case SecureTransport::Step::WantWrite:
                if (!waitFor(descriptor, POLLOUT, pacing_.writeTimeoutMs)) {
                    return {false, "the client took no handshake bytes in time"};
                }
                break;
            case SecureTransport::Step::Failed:
                return {false, secure->failure()};
        }
    }
}

void SessionChannel::closeNotify() {
    const int descriptor = connection_.descriptor();
    if (descriptor >= 0 && !peerGone_.load()) transport_->closeNotify(descriptor);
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

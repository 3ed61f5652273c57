// One connection's line reader, message-data reader and reply writer, with their traffic log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/log_sink.h"
#include "engine/core/pacing.h"
#include "engine/core/socket_record.h"
#include "engine/core/transport.h"

namespace marrowin {

class SessionChannel {
  public:
    static constexpr size_t kMaxLine = 511;

    explicit SessionChannel(const Pacing& pacing) : pacing_(pacing) {}
    const Pacing& pacing() const { return pacing_; }

    SocketRecord& connection() { return connection_; }
    void setTranscript(LogSink* sink) { transcript_.store(sink); }
    LogSink& transcript() { return *transcript_.load(); }
    void setLogMailBody(bool on) { logMailBody_ = on; }
    bool logMailBody() const { return logMailBody_; }
    std::mutex& ioLock() { return ioLock_; }

    // The next line with its line end, at most kMaxLine bytes; none after a time-out or when the
    // connection is closed or broken. Lines a gone peer sent before it went are still handed out:
    // a client may write its whole dialogue and close without reading.
    std::optional<std::string> readLine();
    // Message data up to and including the end mark ("\r\n.\r\n", or ".\r\n" as the whole data),
    // exactly as received. A time-out or the end of the connection ends it early. Bytes after
    // the mark stay for the next readLine.
    std::string readMessageData();
    // Sends one reply, adding CR LF unless it already ends in LF; logged before it is sent.
    void writeReply(std::string_view text);
    // Sends preformatted message text unchanged; returns the bytes that went out.
    size_t writeMessageData(std::string_view data);
    // True once a send found the peer gone; nothing is sent to it, or logged as sent, after that.
    bool peerGone() const { return peerGone_.load(); }

    struct Upgrade {
        bool secure;
        std::string detail;  // the protocol and cipher, or why the handshake failed
    };
    // Drops the client's unread bytes, then runs the handshake of the secure transport, which
    // carries everything after it. Waits for the client as a line read does.
    Upgrade upgrade(std::unique_ptr<SecureTransport> secure);
    bool secure() const { return secure_.load(); }
    // Before the socket closes: lets a secure peer know the data is complete.
    void closeNotify();

    // True while a read waits for the client's next bytes; that wait has a time-out of its own.
    bool waitingForClient() const { return waitingForClient_.load(); }
    // Milliseconds since bytes last moved either way or a wait for the client ended: how long the
    // session has been stuck, when it is not waiting for its client.
    int64_t msSinceProgress() const;
    // Restarts that clock; also for a wait the session counted as waiting (a fault's delay).
    void noteProgress() { lastProgressMs_.store(nowMs()); }

    // Monotonic milliseconds, the clock progress is measured on.
    static int64_t nowMs();

  private:
    enum class Fill { Data, Closed };
    // Waits up to timeoutMs for bytes and appends them to pending_.
    Fill fill(int timeoutMs);
    // Waits for the client's bytes (data, a close or the time-out) as a wait the watchdog ignores.
    bool waitForClient(int descriptor, int timeoutMs);
    size_t send(std::string_view bytes);

    const Pacing& pacing_;
    SocketRecord connection_;
    NullSink nullSink_;
    std::atomic<LogSink*> transcript_{&nullSink_};
    bool logMailBody_ = false;
    std::atomic<bool> peerGone_{false};
    std::atomic<bool> waitingForClient_{false};
    std::atomic<int64_t> lastProgressMs_{nowMs()};
    std::mutex ioLock_;
    std::unique_ptr<Transport> transport_ = std::make_unique<PlainTransport>();
    std::atomic<bool> secure_{false};
    std::string pending_;  // received bytes not yet handed out
};

// Message data as it arrives, kept in the blocks it came in and joined once, so a large message
// costs about twice its size at its peak instead of the three times a doubling buffer needs.
class MessageDataBlocks {
  public:
    // Adds received bytes up to and including the end mark; bytes after it go to the front of rest.
    void take(std::string bytes, std::string& rest);
    bool complete() const { return complete_; }
    size_t total() const { return total_; }
    // The data in one piece; each block is freed as soon as it is copied.
    std::string join();

  private:
    std::vector<std::string> blocks_;
    std::string tail_;  // the last three bytes taken, where a mark spanning two blocks begins
    size_t total_ = 0;
    bool complete_ = false;
};

// The length of message data that ends at the first end mark in data; npos if there is none.
size_t findEndOfData(std::string_view data);

}  // namespace marrowin

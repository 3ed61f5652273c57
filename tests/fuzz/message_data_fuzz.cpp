// The line reader and the message-data reader of a session channel, fed through a socket in
// pieces whose boundaries the input chooses. Whatever the pieces, the lines and the message must
// be what a reader of the whole stream would cut: lines at LF or at 511 bytes, the message at its
// first end mark, and the bytes after the mark left for the next line.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/pacing.h"
#include "engine/core/session_channel.h"
#include "tests/fuzz/fuzz_support.h"

using namespace marrowin;

namespace {

constexpr size_t kMaxPieces = 32;
constexpr size_t kMaxStream = 16384;

Pacing noDelays() {
    Pacing pacing;
    pacing.commandReadDelayMs = 0;
    pacing.sendDelayMs = 0;
    pacing.readRetryMs = 0;
    pacing.lineTimeoutMs = 2000;  // everything has arrived before the reads start
    pacing.dataTimeoutMs = 2000;
    pacing.writeTimeoutMs = 0;
    return pacing;
}

// The whole stream as one reader sees it.
class Model {
  public:
    explicit Model(std::string_view stream) : rest_(stream) {}

    std::optional<std::string> line() {
        const size_t feed = rest_.substr(0, SessionChannel::kMaxLine).find('\n');
        size_t length;
        if (feed != std::string_view::npos) {
            length = feed + 1;
        } else if (rest_.size() >= SessionChannel::kMaxLine) {
            length = SessionChannel::kMaxLine;
        } else {
            return std::nullopt;  // the stream ended inside a line
        }
        std::string line(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return line;
    }

    std::string message() {
        size_t length = rest_.size();
        if (rest_.starts_with(".\r\n")) {
            length = 3;
        } else if (const size_t mark = rest_.find("\n.\r\n"); mark != std::string_view::npos) {
            length = mark + 4;
        }
        std::string message(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return message;
    }

  private:
    std::string_view rest_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t shape = input.byte();
    const int linesBefore = shape & 3;
    const int linesAfter = (shape >> 2) & 7;
    const size_t pieceCount = 1 + input.byte() % kMaxPieces;
    std::vector<size_t> pieceSizes;
    for (size_t i = 0; i + 1 < pieceCount; ++i) pieceSizes.push_back(input.byte());
    const std::string_view stream = input.rest().substr(0, kMaxStream);

    if (const size_t end = findEndOfData(stream); end == std::string_view::npos) {
        FUZZ_CHECK(!stream.starts_with(".\r\n") &&
                   stream.find("\n.\r\n") == std::string_view::npos);
    } else {
        FUZZ_CHECK(Model(stream).message().size() == end);
    }

    // Packets keep the pieces apart on the way, so each receive gets exactly one piece. A packet
    // longer than a receive would lose its rest (TCP would keep it for the next receive), so the
    // rest after the chosen pieces goes in pieces of at most 255 bytes, below the smallest receive.
    int ends[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0);
    std::string_view unsent = stream;
    for (size_t i = 0; !unsent.empty(); ++i) {
        const size_t length =
            i + 1 < pieceCount ? pieceSizes[i] : std::min<size_t>(unsent.size(), 255);
        if (length == 0) continue;  // an empty packet would read as the end of the stream
        const std::string_view piece = unsent.substr(0, length);
        FUZZ_CHECK(send(ends[1], piece.data(), piece.size(), MSG_DONTWAIT) ==
                   static_cast<ssize_t>(piece.size()));
        unsent.remove_prefix(piece.size());
    }
    shutdown(ends[1], SHUT_WR);

    const Pacing pacing = noDelays();
    SessionChannel channel(pacing);
    channel.connection().attach(ends[0]);
    Model model(stream);
    for (int i = 0; i < linesBefore; ++i) FUZZ_CHECK(channel.readLine() == model.line());
    FUZZ_CHECK(channel.readMessageData() == model.message());
    for (int i = 0; i < linesAfter; ++i) FUZZ_CHECK(channel.readLine() == model.line());
    channel.connection().close();
    close(ends[1]);
    return 0;
}

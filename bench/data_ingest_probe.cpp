// How fast the message-data reader takes in a 64 MiB message with its real 40 ms pause before
// each receive, against a reference reader that follows the textbook rule for that reader: pause,
// receive up to half of one buffer, double the buffer once the data would fill it. Both read from
// the same loopback client, in turns, so load elsewhere on the machine falls on both; the verdict
// is the median of the ratios of the two turns of each round, so a burst of load that slows one
// round, or one turn, does not decide it. One more run with the pause taken out shows the reader's
// own cost.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/probe_support.h"
#include "engine/core/pacing.h"
#include "engine/core/session_channel.h"
#include "platform/clock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kMessageMiB = 64;
constexpr int kRounds = 9;  // odd, so the median is one round's figure

// The message in 1 MiB blocks of 1024-byte lines; the last block ends with the final ".\r\n".
struct Message {
    std::string block;
    std::string last;
    Message() {
        std::string line(1022, 'Y');
        line += "\r\n";
        while (block.size() < kMiB) block += line;
        last = block;
        last.replace(last.size() - 5, 5, "\r\n.\r\n");
    }
};

// The reference: one buffer from 1 KiB that doubles, each pause receiving up to half of it.
size_t referenceRead(int descriptor, int pauseMs) {
    std::vector<char> buffer(1024);
    size_t total = 0;
    for (;;) {
        platform::sleepMs(pauseMs);
        pollfd entry{descriptor, POLLIN, 0};
        if (poll(&entry, 1, 30000) <= 0) break;
        const ssize_t received = recv(descriptor, buffer.data() + total, buffer.size() / 2, 0);
        if (received <= 0) break;
        total += static_cast<size_t>(received);
        if (total > 4 && buffer[total - 4] == '\n' && buffer[total - 3] == '.' &&
            buffer[total - 2] == '\r') {
            break;
        }
        if (total + buffer.size() / 2 >= buffer.size()) {
            std::vector<char> larger(buffer.size() * 2);
            std::memcpy(larger.data(), buffer.data(), total);
            buffer.swap(larger);
        }
    }
    return total;
}

// A connected loopback pair: the reader's end and the client's end.
struct Connection {
    int reader = -1;
    int client = -1;
    Connection() {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        client = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect failed");
        }
        reader = accept(listener, nullptr, nullptr);
        close(listener);
    }
    ~Connection() {
        if (reader >= 0) close(reader);
        close(client);
    }
};

void sendAll(int descriptor, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t result =
            ::send(descriptor, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (result <= 0) throw std::runtime_error("send failed");
        sent += static_cast<size_t>(result);
    }
}

struct Run {
    double seconds;
    double peakRatio;  // peak resident growth of this process over the message size
};

// One message from the client to read(reader end), timed from the first byte sent to the
// reader's return.
Run timedRun(const Message& message, const std::function<size_t(Connection&)>& read) {
    Connection connection;
    std::atomic<Clock::time_point> firstByte{Clock::time_point::max()};
    std::thread client([&] {
        firstByte.store(Clock::now());
        for (size_t i = 0; i + 1 < kMessageMiB; ++i) sendAll(connection.client, message.block);
        sendAll(connection.client, message.last);
    });
    const long before = probe::statusKib("VmRSS");
    probe::resetPeak();
    const size_t total = read(connection);
    const auto end = Clock::now();
    const long peak = probe::statusKib("VmHWM");
    client.join();
    if (total != kMessageMiB * kMiB) throw std::runtime_error("the message did not arrive whole");
    return {std::chrono::duration<double>(end - firstByte.load()).count(),
            static_cast<double>(peak - before) / (kMessageMiB * 1024)};
}

Run engineRun(const Message& message, const marrowin::Pacing& pacing) {
    return timedRun(message, [&](Connection& connection) {
        marrowin::SessionChannel channel(pacing);
        channel.connection().attach(std::exchange(connection.reader, -1));
        return channel.readMessageData().size();
    });
}

Run referenceRun(const Message& message, int pauseMs) {
    return timedRun(
        message, [&](Connection& connection) { return referenceRead(connection.reader, pauseMs); });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int run() {
    const Message message;
    const marrowin::Pacing paced;
    std::vector<double> engine, reference, ratios, peaks;
    for (int round = 0; round < kRounds; ++round) {
        // Turns alternate which reader goes first, so neither always follows the other.
        const bool engineFirst = round % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == engineFirst) {
                const Run run = engineRun(message, paced);
                engine.push_back(run.seconds);
                peaks.push_back(run.peakRatio);
            } else {
                reference.push_back(referenceRun(message, paced.sendDelayMs).seconds);
            }
        }
        ratios.push_back(reference.back() / engine.back());
        std::fprintf(stderr, "round %d: engine reader %.3f s, reference %.3f s, ratio %.2f\n",
                     round, engine.back(), reference.back(), ratios.back());
    }
    marrowin::Pacing unpaced = paced;
    unpaced.sendDelayMs = 0;
    const double unpacedSeconds = engineRun(message, unpaced).seconds;

    const double size = static_cast<double>(kMessageMiB);
    const double ratio = median(ratios);
    const double peak = *std::max_element(peaks.begin(), peaks.end());
    probe::report("64 MiB paced ingest, data reader (MiB/s)",
                  probe::format("%.0f", size / median(engine)), "report only", "-");
    probe::report("  reference doubling reader (MiB/s)",
                  probe::format("%.0f", size / median(reference)), "report only", "-");
    probe::report("  data reader / reference", probe::format("%.2fx", ratio), ">= 0.9x",
                  probe::verdict(ratio >= 0.9));
    probe::report("  data reader peak / message size", probe::format("%.2fx", peak), "< 2.5x",
                  probe::verdict(peak < 2.5));
    probe::report("64 MiB ingest, pause taken out (MiB/s)",
                  probe::format("%.0f", size / unpacedSeconds), "report only", "-");
    return 0;
}

}  // namespace

int main() {
    return probe::runProbe("data_ingest_probe", run);
}

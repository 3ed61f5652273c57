// The POP3 login snapshot of a large mailbox: how long PASS takes beyond its pacing, and how much
// memory the session's private copy of the message list adds.
//
// The mailbox is filled through the store directly (what Server_Send does, without its 10 ms
// between copies); the login itself runs over loopback against a POP3 server with the real
// pacing. Each message has a text of its own, as mail that arrived over SMTP would.
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "bench/probe_support.h"
#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "engine/core/server_control.h"
#include "engine/store/mail_store.h"

namespace {

constexpr int kMessages = 10000;
constexpr size_t kMessageSize = 10 * 1024;
constexpr double kPacedMs = 540;  // 500 ms before the PASS line is read, 40 ms before the reply

// A text of exactly kMessageSize bytes, final ".\r\n" included, different for every n.
std::string messageText(int n) {
    std::string text =
        "From: bench@example.org\r\nSubject: message " + std::to_string(n) + "\r\n\r\n";
    const std::string line(78, static_cast<char>('a' + n % 26));
    while (text.size() + line.size() + 2 + 5 <= kMessageSize) text += line + "\r\n";
    text.append(kMessageSize - 5 - text.size(), 'z');
    text += "\r\n.\r\n";
    return text;
}

int run() {
    using Clock = std::chrono::steady_clock;
    marrowin::Engine engine;  // the shipped pacing
    probe::DiscardWindow window;
    marrowin::ServerControl& pop3 = *engine.state().server(marrowin::kPop3);
    pop3.trafficSink().setWindow(window.handle());

    marrowin::MailStore& store = engine.store();
    store.setAccount("bulk", "secret");
    for (int n = 0; n < kMessages; ++n) store.send(1, messageText(n), "bulk", 0);
    if (store.countMessages("bulk") != kMessages) {
        std::fprintf(stderr, "the mailbox holds %d messages\n", store.countMessages("bulk"));
        return 1;
    }
    const double textKib = static_cast<double>(kMessages) * kMessageSize / 1024;

    const int port = probe::freePort();
    pop3.start(port, false);
    double overheadMs = 0;
    long before = 0, peak = 0;
    {
        probe::Client client(port);
        client.expect("+OK");
        client.command("USER bulk", "+OK");
        // Timed from the USER reply: the session starts its 500 ms wait as it sends that reply,
        // so this span holds the whole paced PASS exchange and the client's own turnaround.
        const auto userReplied = Clock::now();
        before = probe::statusKib("VmRSS");
        probe::resetPeak();
        const std::string loggedIn = client.command("PASS secret", "+OK");
        const auto passReplied = Clock::now();
        peak = probe::statusKib("VmHWM");
        overheadMs =
            std::chrono::duration<double, std::milli>(passReplied - userReplied).count() - kPacedMs;
        std::fprintf(stderr, "login: %s\n", loggedIn.c_str());
        client.command("QUIT", "+OK");
    }
    pop3.close();

    const double share = 100 * static_cast<double>(peak - before) / textKib;
    std::fprintf(stderr,
                 "snapshot: %d messages, %.0f KiB of text; resident %ld KiB before PASS, "
                 "peak %ld KiB until its reply\n",
                 kMessages, textKib, before, peak);
    probe::report("POP3 PASS, 10000 x 10 KiB: beyond pacing (ms)",
                  probe::format("%.1f", overheadMs), "report only", "-");
    probe::report("POP3 login snapshot: memory added (% of text)", probe::format("%.2f", share),
                  "< 5", probe::verdict(share < 5));
    return 0;
}

}  // namespace

int main() { return probe::runProbe("pop3_snapshot_probe", run); }

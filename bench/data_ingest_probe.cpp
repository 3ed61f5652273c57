// How fast the SMTP data reader takes in a 64 MiB message when the pacing is taken out: the
// engine's own cost, which the shipped engine hides behind its 40 ms wait before each receive of
// at most 64 KiB (at most 1.56 MiB/s; smtp_probe.py measures that engine).
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "bench/probe_support.h"
#include "engine/core/engine.h"
#include "engine/core/engine_state.h"
#include "engine/core/server_control.h"
#include "engine/store/mail_store.h"

namespace {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kMessageMiB = 64;

marrowin::Pacing unpaced() {
    marrowin::Pacing pacing;
    pacing.commandReadDelayMs = 0;
    pacing.sendDelayMs = 0;
    pacing.listenerTurnMs = 0;
    pacing.closeLingerMs = 0;
    return pacing;
}

int run() {
    using Clock = std::chrono::steady_clock;
    marrowin::Engine engine(unpaced());
    probe::DiscardWindow window;
    marrowin::ServerControl& smtp = *engine.state().server(marrowin::kSmtp);
    smtp.trafficSink().setWindow(window.handle());
    engine.store().setAccount("user", "secret");

    const int port = probe::freePort();
    smtp.start(port, false);
    // Lines of 1024 bytes; the last line gives up three bytes to the final ".\r\n".
    std::string line(1022, 'Y');
    line += "\r\n";
    std::string block;
    while (block.size() < kMiB) block += line;
    std::string last = block;
    last.replace(last.size() - 5, 5, "\r\n.\r\n");

    double seconds = 0;
    {
        probe::Client client(port);
        client.expect("220");
        client.command("EHLO bench.example.org", "250", 5);
        client.command("MAIL FROM:<bench@example.org>", "250");
        client.command("RCPT TO:<user@kestrevane.localhost>", "250");
        client.command("DATA", "354");
        const auto start = Clock::now();
        for (size_t i = 0; i + 1 < kMessageMiB; ++i) client.sendBytes(block);
        client.sendBytes(last);
        client.expect("250");
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        client.command("QUIT", "221");
    }
    smtp.close();
    if (engine.store().countMessages("user") != 1) {
        std::fprintf(stderr, "the message was not stored\n");
        return 1;
    }
    std::fprintf(stderr, "unpaced ingest: %zu MiB in %.3f s\n", kMessageMiB, seconds);
    probe::report("64 MiB DATA ingest, pacing off (MiB/s)",
                  probe::format("%.0f", static_cast<double>(kMessageMiB) / seconds), "report only",
                  "-");
    return 0;
}

}  // namespace

int main() { return probe::runProbe("data_ingest_probe", run); }

// What the store spends on each message beyond its text: a mailbox of 10,000 small messages,
// each with a text of its own, filled the way Server_Send fills it (without its 10 ms between
// copies). The figure is the allocator's count of bytes in use (glibc mallinfo2) before and
// after, less the texts' own bytes.
#include <malloc.h>

#include <cstdio>
#include <string>

#include "bench/probe_support.h"
#include "engine/store/mail_store.h"

namespace {

constexpr int kMessages = 10000;

size_t bytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A small message of its own for every n, final ".\r\n" included, under 256 bytes.
std::string messageText(int n) {
    return "From: bench@example.org\r\nTo: user@kestrevane.localhost\r\nSubject: note " +
           std::to_string(n) + "\r\n\r\nA short message, as test mail often is.\r\n.\r\n";
}

int run() {
    marrowin::MailStore store;
    store.setAccount("user", "secret");
    // One message first, so the mailbox's list and the allocator's first growth are not counted.
    store.send(1, messageText(-1), "user", 0);
    store.clearMailbox("user");

    size_t textBytes = 0;
    const size_t before = bytesInUse();
    for (int n = 0; n < kMessages; ++n) {
        const std::string text = messageText(n);
        textBytes += text.size();
        store.send(1, text, "user", 0);
    }
    const size_t after = bytesInUse();
    if (store.countMessages("user") != kMessages) {
        std::fprintf(stderr, "the mailbox holds %d messages\n", store.countMessages("user"));
        return 1;
    }
    const double perMessage =
        (static_cast<double>(after - before) - static_cast<double>(textBytes)) / kMessages;
    std::fprintf(stderr, "%d messages of %zu bytes on average: %zu bytes more in use\n", kMessages,
                 textBytes / kMessages, after - before);
    probe::report("memory per small message beyond its text (B)", probe::format("%.0f", perMessage),
                  "< 256", probe::verdict(perMessage < 256));
    return 0;
}

}  // namespace

int main() {
    return probe::runProbe("store_footprint_probe", run);
}

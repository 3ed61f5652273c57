#include "platform/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(quitPipe[1], &byte, 1);
    errno = saved;
}

void installHandler() {
    if (pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int quitSignalDescriptor() {
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    return quitPipe[0];
}

void drainQuitSignals() {
    char bytes[16];
    while (quitPipe[0] >= 0 && read(quitPipe[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace platform

#include "platform/clock.h"

#include <sched.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace platform {

void sleepMs(int milliseconds) {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec rest{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) < 0 && errno == EINTR) {
    }
}

uint32_t tickCount() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
}

uint32_t kernelThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint32_t processId() { return static_cast<uint32_t>(getpid()); }

namespace {

DateTime toDateTime(bool local) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts;
    if (local) {
        localtime_r(&now.tv_sec, &parts);
    } else {
        gmtime_r(&now.tv_sec, &parts);
    }
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
            parts.tm_min,         parts.tm_sec,     static_cast<int>(now.tv_nsec / 1000000)};
}

}  // namespace

DateTime localTime() { return toDateTime(true); }
DateTime utcTime() { return toDateTime(false); }

int64_t unixSeconds() { return static_cast<int64_t>(time(nullptr)); }

}  // namespace platform

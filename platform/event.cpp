#include "platform/event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "platform/clock.h"

namespace platform {

Event::Event(Reset mode, bool initiallySet)
    : mode_(mode), fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error("eventfd failed");
    if (initiallySet) set();
}

Event::~Event() { close(fd_); }

void Event::set() {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    if (!set_) return;
    set_ = false;
    drain();
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool Event::take() {
    std::lock_guard lock(mutex_);
    if (!set_) return false;
    if (mode_ == Reset::Auto) {
        set_ = false;
        drain();
    }
    return true;
}

bool Event::wait(int timeoutMs) {
    const uint32_t start = tickCount();
    for (;;) {
        if (take()) return true;
        int remaining = -1;
        if (timeoutMs >= 0) {
            const uint32_t elapsed = tickCount() - start;
            if (elapsed >= static_cast<uint32_t>(timeoutMs)) return false;
            remaining = timeoutMs - static_cast<int>(elapsed);
        }
        pollfd entry{fd_, POLLIN, 0};
        poll(&entry, 1, remaining);
    }
}

void Event::drain() {
    uint64_t value;
    while (read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

}  // namespace platform

// An event that is only set after it was armed: arming resets it, signalling sets it once.
// Repeated arms or signals do nothing, so a wake can't be lost or doubled.
#pragma once

#include <mutex>

#include "platform/event.h"

namespace marrowin {

class ArmedEvent {
public:
    explicit ArmedEvent(platform::Event::Reset mode) : event_(mode) {}

    void arm() {
        std::lock_guard lock(mutex_);
        if (armed_) return;
        armed_ = true;
        event_.reset();
    }
    void signal() {
        std::lock_guard lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        event_.set();
    }
    bool armed() const {
        std::lock_guard lock(mutex_);
        return armed_;
    }
    bool wait(int timeoutMs) { return event_.wait(timeoutMs); }
    int descriptor() const { return event_.descriptor(); }

private:
    platform::Event event_;
    mutable std::mutex mutex_;
    bool armed_ = false;
};

}  // namespace marrowin

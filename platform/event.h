// An event that stays set until reset (manual) or until one wait takes it (auto). Its descriptor
// is readable while it is set, so one poll() can wait for it together with a socket.
#pragma once

#include <mutex>

namespace platform {

class Event {
public:
    enum class Reset { Manual, Auto };

    explicit Event(Reset mode, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isSet() const;
    // True when the event was (or became) set within the time; an auto event is taken.
    // A negative time-out waits without limit.
    bool wait(int timeoutMs);
    // For poll(): readable while the event is set. Use wait(0) or take() to consume it.
    int descriptor() const { return fd_; }
    // Takes the event if it is set (auto events reset, manual ones stay set); true if it was set.
    bool take();

private:
    void drain();

    const Reset mode_;
    const int fd_;
    mutable std::mutex mutex_;
    bool set_ = false;
};

}  // namespace platform

#include "engine/core/session_registry.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <future>

#include "engine/core/server_control.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace marrowin {

namespace {

std::string sessionLine(uint32_t threadId, const char* what) {
    char text[48];
    std::snprintf(text, sizeof text, "Session %08x %s", threadId, what);
    return text;
}

}  // namespace

void SessionEntry::start() {
    auto threadIdPromise = std::make_shared<std::promise<uint32_t>>();
    std::future<uint32_t> threadIdFuture = threadIdPromise->get_future();
    platform::startDetachedThread([session = session_, promise = threadIdPromise] {
        promise->set_value(platform::kernelThreadId());
        session->run();
        session->markThreadEnded();
    });
    threadId_ = threadIdFuture.get();
    platform::sleepMs(server_.admissionSleepMs());
    server_.log(sessionLine(threadId_, "start"));
    active_.store(true);
}

bool SessionEntry::poll() {
    if (!active_.load()) return true;
    if (session_->threadEnded()) {
        // Two watchdogs may poll one entry; only one of them reports the close.
        if (active_.exchange(false)) server_.log(sessionLine(threadId_, "close"));
        return true;
    }
    if (session_->stalledMs() >= server_.pacing().stallTimeoutMs) expire();
    return false;
}

void SessionEntry::expire() {
    // A watchdog and a listener's stop, or the two listeners' stops, may both get here.
    if (!active_.load() || expired_.exchange(true)) return;
    server_.log(sessionLine(threadId_, "Timeout"));
    session_->forceClose();
}

void SessionRegistry::append(std::shared_ptr<SessionEntry> entry) {
    std::lock_guard lock(mutex_);
    entry->dead.store(false);
    entries_.push_back(std::move(entry));
}

void SessionRegistry::reap() {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [](const auto& entry) { return entry->dead.load(); });
}

size_t SessionRegistry::count() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::shared_ptr<SessionEntry> SessionRegistry::at(size_t index) {
    std::lock_guard lock(mutex_);
    return index < entries_.size() ? entries_[index] : nullptr;
}

void SessionRegistry::expireAll() {
    reap();
    std::vector<std::shared_ptr<SessionEntry>> remaining;
    {
        std::lock_guard lock(mutex_);
        remaining = entries_;
    }
    for (const auto& entry : remaining) {
        entry->expire();
        entry->dead.store(true);
    }
    reap();
}

void SessionRegistry::setStop(bool stop) {
    stop_.store(stop);
    if (stop) {
        stopped_.set();
    } else {
        stopped_.reset();
    }
}

bool SessionRegistry::waitForWake() {
    pollfd waits[2] = {{wake_.descriptor(), POLLIN, 0}, {stopped_.descriptor(), POLLIN, 0}};
    poll(waits, 2, pacing_.watchdogWaitMs);
    if (stopped_.isSet()) return true;
    return wake_.wait(0);
}

void SessionRegistry::watchSessions() {
    for (;;) {
        const bool woken = wake_.armed() ? waitForWake() : true;
        if (woken && stop_.load()) return;
        wake_.arm();
        reap();
        const size_t passCount = count();
        for (size_t index = 0; index < passCount; ++index) {
            platform::sleepMs(pacing_.watchdogStepMs);
            // Marks go on the entry itself: another watchdog may have reaped and shifted the list.
            if (auto entry = at(index); entry && entry->poll()) entry->dead.store(true);
        }
        reap();
        if (stop_.load()) return;
    }
}

}  // namespace marrowin

#include "engine/relay/pop_before_smtp.h"

#include <algorithm>

#include "platform/clock.h"

namespace marrowin {

PopBeforeSmtpList::PopBeforeSmtpList(int validitySeconds, Clock clock)
    : validitySeconds_(validitySeconds), clock_(std::move(clock)) {}

int64_t PopBeforeSmtpList::now() const { return clock_ ? clock_() : platform::unixSeconds(); }

void PopBeforeSmtpList::setClock(Clock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

size_t PopBeforeSmtpList::size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void PopBeforeSmtpList::recordPop3Login(Pop3LoginRecord record) {
    std::lock_guard lock(mutex_);
    const int64_t current = now();
    std::erase_if(entries_, [&](const Entry& entry) {
        return entry.record.loginTime + validitySeconds_ < current;
    });
    auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.record.address == record.address;
    });
    if (same != entries_.end()) {
        same->record.loginTime = current;
        same->expired = false;
        return;
    }
    record.loginTime = current;
    entries_.push_back({std::move(record), false});
}

bool PopBeforeSmtpList::contains(std::string_view address) {
    std::lock_guard lock(mutex_);
    // Entries marked by an earlier lookup go first; then this lookup marks the ones now too old.
    std::erase_if(entries_, [](const Entry& entry) { return entry.expired; });
    const int64_t current = now();
    bool found = false;
    for (Entry& entry : entries_) {
        entry.expired = entry.record.loginTime + validitySeconds_ < current;
        if (!entry.expired && entry.record.address == address) found = true;
    }
    return found;
}

}  // namespace marrowin

// The sessions of one server, and the watchdog that notices ended and stuck ones.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/core/armed_event.h"
#include "engine/core/session.h"

namespace marrowin {

class ServerControl;

// The registry's object for one accepted connection. The entry and the session thread each hold
// the session, so reaping an entry never pulls the session out from under its thread.
class SessionEntry {
  public:
    SessionEntry(ServerControl& server, std::shared_ptr<Session> session)
        : server_(server), session_(std::move(session)) {}

    // Starts the session thread and logs its start. Runs on the listener thread.
    void start();
    // True when the entry is finished and may be reaped; expires a session that has been stuck
    // (neither waiting for its client nor moving a byte) for the stall time. Measured in time,
    // not in passes, so the watchdogs of two listeners polling one entry do not hasten it.
    bool poll();
    // Ends a stuck session: logs its time-out and forces its connection closed, once.
    void expire();

    uint32_t threadId() const { return threadId_; }
    bool active() const { return active_.load(); }
    Session& session() { return *session_; }
    std::atomic<bool> dead{false};

  private:
    ServerControl& server_;
    std::shared_ptr<Session> session_;
    uint32_t threadId_ = 0;
    std::atomic<bool> active_{false};
    std::atomic<bool> expired_{false};
};

class SessionRegistry {
  public:
    explicit SessionRegistry(const Pacing& pacing) : pacing_(pacing) { entries_.reserve(8); }

    void append(std::shared_ptr<SessionEntry> entry);
    // Drops every entry marked dead; the others stay packed in their order.
    void reap();
    size_t count();
    std::shared_ptr<SessionEntry> at(size_t index);
    // Expires every entry, marks it dead and reaps: the listener's stop.
    void expireAll();

    // The body of a watchdog thread; ends once the stop flag is set.
    void watchSessions();
    void armWake() { wake_.arm(); }
    void signalWake() { wake_.signal(); }
    // Setting the stop wakes every watchdog of the registry, not just the one that takes the wake.
    void setStop(bool stop);

  private:
    // Waits for a wake or the stop; true if either came.
    bool waitForWake();

    const Pacing& pacing_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<SessionEntry>> entries_;
    ArmedEvent wake_{platform::Event::Reset::Auto};
    platform::Event stopped_{platform::Event::Reset::Manual};
    std::atomic<bool> stop_{false};
};

}  // namespace marrowin

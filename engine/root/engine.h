// The engine of one process: the two servers, the switches, the logs and the mail store.
// The shared library makes one at load (Engine::load) and tears it down at unload.
#pragma once

#include <memory>

#include "engine/core/pacing.h"

namespace marrowin {

class MailStore;
class PopBeforeSmtpList;
class EngineState;

class Engine {
  public:
    explicit Engine(const Pacing& pacing = Pacing{});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The process-wide engine the exports work on; created on first use if load() has not run.
    static Engine& instance();
    static void load();
    static void unload();
    // Shuts the engine down and frees it; an engine whose session threads outlive the unload wait
    // is left allocated for them instead.
    static void retire(Engine* engine);

    // The designed pacing (the one the engine was made with), or the same without its pauses.
    const Pacing& pacing(PacingProfile profile = PacingProfile::Design) const {
        return profile == PacingProfile::Off ? unpaced_ : pacing_;
    }
    MailStore& store();
    PopBeforeSmtpList& popBeforeSmtp();
    EngineState& state() { return *state_; }

  private:
    Pacing pacing_;
    Pacing unpaced_;
    std::unique_ptr<EngineState> state_;
};

}  // namespace marrowin

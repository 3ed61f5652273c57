#include "engine/root/engine.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/root/engine_state.h"
#include "engine/pop3/pop3_session.h"
#include "engine/relay/pop_before_smtp.h"
#include "engine/smtp/smtp_session.h"
#include "engine/store/mail_store.h"
#include "platform/thread.h"

namespace marrowin {

namespace {

std::mutex& instanceLock() {
    static std::mutex lock;
    return lock;
}

Engine*& instancePointer() {
    static Engine* engine = nullptr;
    return engine;
}

// Engines left to session threads that outlived the unload wait; kept reachable, never freed.
std::vector<Engine*>& abandonedEngines() {
    static auto* const engines = new std::vector<Engine*>;
    return *engines;
}

}  // namespace

void Switches::set(int server, int setting, bool on) {
    struct Setting {
        int server;
        int setting;
        std::atomic<bool> Switches::*field;
    };
    static constexpr Setting kSettings[] = {
        {1, 1, &Switches::smtpAuthRequired}, {1, 2, &Switches::smtpLogMailBody},
        {2, 2, &Switches::pop3LogMailBody},  {2, 3, &Switches::pop3RandomUidl},
        {1, 4, &Switches::smtpMailThrough},  {1, 5, &Switches::smtpPopBeforeSmtp},
    };
    for (const Setting& entry : kSettings) {
        if (entry.server == server && entry.setting == setting) (this->*entry.field).store(on);
    }
}

// Creation order: the POP-before-SMTP list, the logs, the store, then POP3 and SMTP.
EngineState::EngineState(Engine& engine)
    : engine_(engine),
      popBeforeSmtp_(std::make_unique<PopBeforeSmtpList>(engine.pacing().popBeforeSmtpSeconds)),
      store_(std::make_unique<MailStore>()),
      pop3_(std::make_unique<ServerControl>(engine, kPop3, makePop3Session)),
      smtp_(std::make_unique<ServerControl>(engine, kSmtp, makeSmtpSession)) {}

bool EngineState::shutDown() {
    smtp_->close();
    smtp_->registry().expireAll();
    pop3_->close();
    pop3_->registry().expireAll();
    return platform::waitForDetachedThreads(engine_.pacing().unloadWaitMs);
}

// Teardown order: SMTP, then POP3, then the store, the logs and the POP-before-SMTP list.
// Sessions still finishing use their server's records, so those stay until the threads are gone;
// a thread that never returns (a window that stopped answering) leaves them allocated on purpose.
EngineState::~EngineState() {
    if (!shutDown()) {
        smtp_.release();
        pop3_.release();
        return;
    }
    smtp_.reset();
    pop3_.reset();
}

void EngineState::systemLog(std::string_view text, int channel) {
    systemLog_.load()->systemLine(text, channel);
}

void EngineState::attachSystemWindow(int32_t window) {
    if (window == 0) {
        detachSystemWindow();
        return;
    }
    systemWindow_.setWindow(window);
    systemLog_.store(&systemWindow_);
}

void EngineState::detachSystemWindow() {
    systemLog_.store(&nullSink_);
}

ServerControl* EngineState::server(int code) {
    if (code == kSmtp) return smtp_.get();
    if (code == kPop3) return pop3_.get();
    return nullptr;
}

Engine::Engine(const Pacing& pacing)
    : pacing_(pacing), state_(std::make_unique<EngineState>(*this)) {}

Engine::~Engine() = default;

MailStore& Engine::store() {
    return state_->store();
}
PopBeforeSmtpList& Engine::popBeforeSmtp() {
    return state_->popBeforeSmtp();
}

Engine& Engine::instance() {
    std::lock_guard lock(instanceLock());
    if (!instancePointer()) instancePointer() = new Engine();
    return *instancePointer();
}

void Engine::load() {
    instance();
}

void Engine::unload() {
    Engine* engine;
    {
        std::lock_guard lock(instanceLock());
        engine = std::exchange(instancePointer(), nullptr);
    }
    retire(engine);
}

void Engine::retire(Engine* engine) {
    if (!engine) return;
    if (!engine->state().shutDown()) {
        // A session thread outlived the wait and may still use any part of the engine.
        std::lock_guard lock(instanceLock());
        abandonedEngines().push_back(engine);
        return;
    }
    delete engine;  // its state's own shut-down then finds the servers closed and no thread left
}

}  // namespace marrowin

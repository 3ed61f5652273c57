#include "engine/root/engine.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "engine/pop3/pop3_session.h"
#include "engine/relay/pop_before_smtp.h"
#include "engine/root/engine_state.h"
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

// SMTP's server: no pause after admitting a session; nothing to do at start.
ServerProfile smtpProfile(const Switches& switches, const SmtpContext& context) {
    return {
        .code = kSmtp,
        .tag = "SMTP",
        .admissionSleepMs = 0,
        .logMailBody = [&switches] { return switches.smtpLogMailBody.load(); },
        .onStart = {},
        .statusLine = {},
        .makeSession =
            [&context](ServerControl& server, int descriptor, const sockaddr_storage& peer,
                       const PeerNames& names) {
                return makeSmtpSession(context, server, descriptor, peer, names);
            },
        .setUpTls = {},
    };
}

// POP3's server frees every maildrop a stopped server left held, and reports its account count.
ServerProfile pop3Profile(const Pacing& pacing, const Switches& switches, MailStore& store,
                          const Pop3Context& context) {
    return {
        .code = kPop3,
        .tag = "POP3",
        .admissionSleepMs = pacing.pop3AdmissionSleepMs,
        .logMailBody = [&switches] { return switches.pop3LogMailBody.load(); },
        .onStart = [&store] { store.releaseAllMaildrops(); },
        .statusLine = [&store] { return "MailBox: " + std::to_string(store.accountCount()); },
        .makeSession =
            [&context](ServerControl& server, int descriptor, const sockaddr_storage& peer,
                       const PeerNames& names) {
                return makePop3Session(context, server, descriptor, peer, names);
            },
        .setUpTls = {},
    };
}

}  // namespace

void Switches::set(int server, int setting, bool on) {
    struct Setting {
        int server;
        int setting;
        std::atomic<bool> Switches::*field;
    };
    static constexpr Setting kSettings[] = {
        {MARROWIN_SMTP, MARROWIN_SMTP_AUTH_REQUIRED, &Switches::smtpAuthRequired},
        {MARROWIN_SMTP, MARROWIN_SMTP_LOG_MAIL_BODY, &Switches::smtpLogMailBody},
        {MARROWIN_POP3, MARROWIN_POP3_LOG_MAIL_BODY, &Switches::pop3LogMailBody},
        {MARROWIN_POP3, MARROWIN_POP3_RANDOM_UIDL, &Switches::pop3RandomUidl},
        {MARROWIN_SMTP, MARROWIN_SMTP_MAIL_THROUGH, &Switches::smtpMailThrough},
        {MARROWIN_SMTP, MARROWIN_SMTP_POP_BEFORE_SMTP, &Switches::smtpPopBeforeSmtp},
    };
    for (const Setting& entry : kSettings) {
        if (entry.server == server && entry.setting == setting) (this->*entry.field).store(on);
    }
}

// Creation order: the POP-before-SMTP list, the logs, the store, the session contexts, then POP3
// and SMTP.
EngineState::EngineState(Engine& engine)
    : engine_(engine),
      popBeforeSmtp_(std::make_unique<PopBeforeSmtpList>(engine.pacing().popBeforeSmtpSeconds)),
      store_(std::make_unique<MailStore>()),
      smtpContext_{*store_, *popBeforeSmtp_, switches.smtpAuthRequired, switches.smtpMailThrough,
                   switches.smtpPopBeforeSmtp},
      pop3Context_{*store_, *popBeforeSmtp_, switches.pop3RandomUidl},
      pop3_(std::make_unique<ServerControl>(
          engine.pacing(), systemLog_,
          pop3Profile(engine.pacing(), switches, *store_, pop3Context_))),
      smtp_(std::make_unique<ServerControl>(engine.pacing(), systemLog_,
                                            smtpProfile(switches, smtpContext_))) {}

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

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
#include "engine/tls/tls_credentials.h"
#include "engine/tls/tls_transport.h"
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
ServerProfile smtpProfile(const Switches& switches, const TlsSettings& tls,
                          const SmtpContext& context, PacingChooser pacingAtStart) {
    return {
        .code = kSmtp,
        .tag = "SMTP",
        .pausesAfterAdmission = false,
        .logMailBody = [&switches] { return switches.smtpLogMailBody.load(); },
        .onStart = {},
        .statusLine = {},
        .makeSession =
            [&context](ServerControl& server, int descriptor, const sockaddr_storage& peer,
                       const PeerNames& names) {
                return makeSmtpSession(context, server, descriptor, peer, names);
            },
        .setUpTls = [&tls] { return tls.setUp(kSmtp); },
        .pacingAtStart = std::move(pacingAtStart),
    };
}

// POP3's server frees every maildrop a stopped server left held, and reports its account count.
ServerProfile pop3Profile(const Switches& switches, const TlsSettings& tls, MailStore& store,
                          const Pop3Context& context, PacingChooser pacingAtStart) {
    return {
        .code = kPop3,
        .tag = "POP3",
        .pausesAfterAdmission = true,
        .logMailBody = [&switches] { return switches.pop3LogMailBody.load(); },
        .onStart = [&store] { store.releaseAllMaildrops(); },
        .statusLine = [&store] { return "MailBox: " + std::to_string(store.accountCount()); },
        .makeSession =
            [&context](ServerControl& server, int descriptor, const sockaddr_storage& peer,
                       const PeerNames& names) {
                return makePop3Session(context, server, descriptor, peer, names);
            },
        .setUpTls = [&tls] { return tls.setUp(kPop3); },
        .pacingAtStart = std::move(pacingAtStart),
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
        {MARROWIN_SMTP, MARROWIN_SMTP_PIPELINING, &Switches::smtpPipelining},
        {MARROWIN_SMTP, MARROWIN_SMTP_SMTPUTF8, &Switches::smtpUtf8},
        {MARROWIN_SMTP, MARROWIN_SMTP_ENFORCE_SIZE, &Switches::smtpEnforceSize},
        {MARROWIN_POP3, MARROWIN_POP3_SASL, &Switches::pop3Sasl},
    };
    for (const Setting& entry : kSettings) {
        if (entry.server == server && entry.setting == setting) (this->*entry.field).store(on);
    }
}

void Switches::setNumber(int server, int setting, int32_t value) {
    if (server != MARROWIN_SMTP || setting != MARROWIN_SMTP_SIZE_LIMIT || value < 0) return;
    smtpSizeLimit.store(value);
}

void TlsSettings::set(int server, int setting, int value) {
    const bool portSetting = (server == MARROWIN_SMTP && setting == MARROWIN_SMTP_TLS_PORT) ||
                             (server == MARROWIN_POP3 && setting == MARROWIN_POP3_TLS_PORT);
    if (portSetting && value >= 0 && value <= 0xffff) {
        (server == MARROWIN_SMTP ? smtpPort_ : pop3Port_).store(value);
        return;
    }
    const bool tlsSetting = (server == MARROWIN_SMTP && setting == MARROWIN_SMTP_TLS_MODE) ||
                            (server == MARROWIN_POP3 && setting == MARROWIN_POP3_TLS_MODE);
    if (!tlsSetting) return;
    TlsMode mode;
    switch (value) {
        case MARROWIN_TLS_OFF:
            mode = TlsMode::Off;
            break;
        case MARROWIN_TLS_OFFERED:
            mode = TlsMode::Offered;
            break;
        case MARROWIN_TLS_REQUIRED:
            mode = TlsMode::Required;
            break;
        default:
            return;
    }
    (server == MARROWIN_SMTP ? smtpMode_ : pop3Mode_).store(mode);
}

TlsMode TlsSettings::mode(int server) const {
    return server == MARROWIN_SMTP ? smtpMode_.load() : pop3Mode_.load();
}

void TlsSettings::setCertificateFile(std::string file) {
    std::lock_guard lock(filesLock_);
    certificateFile_ = std::move(file);
}

void TlsSettings::setKeyFile(std::string file) {
    std::lock_guard lock(filesLock_);
    keyFile_ = std::move(file);
}

tls::Outcome<tls::TlsCredentials> TlsSettings::credentials() const {
    tls::CredentialSource source;
    {
        std::lock_guard lock(filesLock_);
        source = {certificateFile_, keyFile_};
    }
    std::lock_guard lock(loadLock_);
    return tls::loadOrMakeCredentials(source);
}

TlsSetup TlsSettings::setUp(int server) const {
    TlsSetup setup{.mode = mode(server),
                   .implicitPort = (server == MARROWIN_SMTP ? smtpPort_ : pop3Port_).load(),
                   .factory = {},
                   .summary = {},
                   .error = {}};
    if (setup.mode == TlsMode::Off && setup.implicitPort == 0) return setup;
    tls::Outcome<tls::TlsCredentials> loadedPair = credentials();
    if (const auto* error = std::get_if<tls::TlsError>(&loadedPair)) {
        setup.error = "TLS: " + error->message;
        return setup;
    }
    const tls::TlsCredentials& loaded = std::get<tls::TlsCredentials>(loadedPair);
    auto context = tls::TlsServerContext::build(loaded);
    if (const auto* error = std::get_if<tls::TlsError>(&context)) {
        setup.error = "TLS: " + error->message;
        return setup;
    }
    setup.factory = std::get<std::shared_ptr<const tls::TlsServerContext>>(context);
    const char* offer = setup.mode == TlsMode::Required  ? "TLS required"
                        : setup.mode == TlsMode::Offered ? "TLS offered"
                                                         : "TLS on its own port only";
    setup.summary = std::string(offer) + ": certificate " + loaded.certificateFile.string() +
                    ", SHA-256 " + loaded.fingerprint;
    return setup;
}

// Creation order: the POP-before-SMTP list, the logs, the store, the session contexts, then POP3
// and SMTP.
EngineState::EngineState(Engine& engine)
    : engine_(engine),
      popBeforeSmtp_(std::make_unique<PopBeforeSmtpList>(engine.pacing().relayGrantSeconds)),
      store_(std::make_unique<MailStore>()),
      smtpContext_{.store = *store_,
                   .popBeforeSmtp = *popBeforeSmtp_,
                   .authRequired = switches.smtpAuthRequired,
                   .mailThrough = switches.smtpMailThrough,
                   .popBeforeSmtpOn = switches.smtpPopBeforeSmtp,
                   .pipelining = switches.smtpPipelining,
                   .smtpUtf8 = switches.smtpUtf8,
                   .sizeLimit = switches.smtpSizeLimit,
                   .enforceSize = switches.smtpEnforceSize,
                   .faultRules = faultRules},
      pop3Context_{*store_, *popBeforeSmtp_, switches.pop3RandomUidl, switches.pop3Sasl,
                   faultRules},
      pop3_(std::make_unique<ServerControl>(
          engine.pacing(), systemLog_,
          pop3Profile(switches, tls, *store_, pop3Context_, pacingChooser()))),
      smtp_(std::make_unique<ServerControl>(
          engine.pacing(), systemLog_, smtpProfile(switches, tls, smtpContext_, pacingChooser()))) {
}

PacingChooser EngineState::pacingChooser() {
    return [this] {
        const PacingProfile profile = pacingProfile.load();
        return PacingSetup{
            .pacing = &engine_.pacing(profile),
            .summary = profile == PacingProfile::Off ? "Pacing off: no deliberate pauses" : ""};
    };
}

void EngineState::setPacing(int server, int setting, int value) {
    if (server != MARROWIN_SYSTEM || setting != MARROWIN_SYSTEM_PACING) return;
    if (value == MARROWIN_PACING_DESIGN) pacingProfile.store(PacingProfile::Design);
    if (value == MARROWIN_PACING_OFF) pacingProfile.store(PacingProfile::Off);
}

void EngineState::setFaultSeed(int server, int setting, int value) {
    if (server != MARROWIN_SYSTEM || setting != MARROWIN_SYSTEM_FAULT_SEED) return;
    faultRules.setSeed(static_cast<uint32_t>(value));
}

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
    : pacing_(pacing),
      unpaced_(pacing.withoutPauses()),
      state_(std::make_unique<EngineState>(*this)) {}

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

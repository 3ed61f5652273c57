// marrowin-server: the engine without a desktop, configured from the command line, for scripts
// and CI. It sets the engine up as the control panel does, says "ready" once every server
// listens, and runs the panel's shutdown on SIGINT or SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "headless/console_log.h"
#include "headless/options.h"
#include "marrowin/engine_client.h"
#include "platform/quit_signals.h"

using headless::Channel;
using headless::ConsoleLog;
using marrowin::EngineClient;
using marrowin::Server;
using marrowin::Switch;

namespace {

constexpr int kUsageOrStartFailure = 2;
constexpr std::string_view kProgram = "marrowin-server";

int usageError(std::string_view message) {
    ConsoleLog::printError(std::string(kProgram) + ": " + std::string(message));
    ConsoleLog::printError(headless::helpText());
    return kUsageOrStartFailure;
}

std::string versionText(const EngineClient& engine) {
    char engineVersion[32];
    std::snprintf(engineVersion, sizeof engineVersion, "%g", engine.version() / 1000.0);
    return std::string(kProgram) + " " + MARROWIN_VERSION + " (engine " + engineVersion + ")";
}

sigset_t quitSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// Installs the handler and blocks both signals in this thread, so that the server threads started
// from here on inherit the mask and are never interrupted.
void catchQuitSignals() {
    if (platform::quitSignalDescriptor() < 0) return;  // the default action still ends the program
    const sigset_t signals = quitSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// Waits in poll(), which a signal interrupts on every runtime (ThreadSanitizer holds a handler
// back while its thread is in read()).
void waitForQuitSignal() {
    const sigset_t signals = quitSignals();
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    pollfd quit{platform::quitSignalDescriptor(), POLLIN, 0};
    while (poll(&quit, 1, -1) <= 0 || !(quit.revents & POLLIN)) {
    }
}

// A server's traffic: printed, written to transcript files (no window), or dropped.
void attachTraffic(const EngineClient& engine, Server server, Channel channel, bool printed,
                   bool transcripts) {
    if (printed) {
        engine.attachLog(server, ConsoleLog::printingWindow(channel));
    } else if (transcripts) {
        engine.detachLog(server);
    } else {
        engine.attachLog(server, ConsoleLog::discardingWindow());
    }
}

// In the panel's order: POP3, SMTP, SYSTEM. The SYSTEM log is always attached, so that a failed
// start can be explained even when its lines are not printed.
void attachLogs(const EngineClient& engine, const headless::Options& options) {
    attachTraffic(engine, Server::Pop3, Channel::Pop3, options.logPop3, options.transcripts);
    attachTraffic(engine, Server::Smtp, Channel::Smtp, options.logSmtp, options.transcripts);
    engine.attachLog(Server::System, options.logSystem ? ConsoleLog::printingWindow(Channel::System)
                                                       : ConsoleLog::quietSystemWindow());
}

void detachLogs(const EngineClient& engine) {
    engine.detachLog(Server::System);
    engine.detachLog(Server::Smtp);
    engine.detachLog(Server::Pop3);
}

void setSwitches(const EngineClient& engine, const headless::Options& options) {
    engine.setSwitch(Switch::SmtpAuthRequired, options.authRequired);
    engine.setSwitch(Switch::SmtpPopBeforeSmtp, options.popBeforeSmtp);
    engine.setSwitch(Switch::SmtpMailThrough, options.mailThrough);
    engine.setSwitch(Switch::Pop3RandomUidl, options.randomUidl);
    engine.setSwitch(Switch::SmtpLogMailBody, options.logBody);
    engine.setSwitch(Switch::Pop3LogMailBody, options.logBody);
    engine.setPacing(options.pacingOff ? marrowin::PacingChoice::Off
                                       : marrowin::PacingChoice::Design);
    engine.setSwitch(Switch::SmtpPipelining, options.pipelining);
    engine.setSwitch(Switch::SmtpUtf8, options.smtpUtf8);
    engine.setSwitch(Switch::SmtpEnforceSize, options.enforceSize);
    engine.setSwitch(Switch::Pop3Sasl, options.pop3Sasl);
    engine.setSmtpSizeLimit(options.sizeLimit);
}

void addAccounts(const EngineClient& engine, const std::vector<accountFile::Account>& accounts) {
    engine.addAccount("admin", "vorpa");
    for (const accountFile::Account& account : accounts) {
        if (!engine.addAccount(account.user.c_str(), account.password.c_str()))
            ConsoleLog::printError(std::string(kProgram) + ": the engine refused the account " +
                                   account.user);
    }
}

std::string programPath() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string(kProgram);
}

// What the user can do about a port that could not be opened, judged by the engine's reason.
std::string portAdvice(std::string_view reason, int port, std::string_view option) {
    const std::string choose = "choose another with --" + std::string(option) + " N";
    const bool denied = reason.find("Permission denied") != std::string_view::npos ||
                        (reason.empty() && port < 1024 && geteuid() != 0);
    if (denied && geteuid() != 0)
        return std::string(kProgram) + ": ports below 1024 need root or the port capability " +
               "(sudo setcap cap_net_bind_service=+ep " + programPath() +
               ", for an installed program); or choose a port above 1024 with --" +
               std::string(option) + " N";
    if (reason.find("in use") != std::string_view::npos)
        return std::string(kProgram) + ": another program listens on port " + std::to_string(port) +
               "; " + choose;
    return std::string(kProgram) + ": " + choose;
}

// Both servers' TLS, before either starts; nothing at all when no server uses TLS, so that a
// plain run sets the engine up exactly as it always did.
void setUpTls(const EngineClient& engine, const headless::Options& options) {
    if (!headless::tlsInUse(options)) return;
    const marrowin::TlsChoice mode =
        options.tls == headless::TlsMode::Required   ? marrowin::TlsChoice::Required
        : options.tls == headless::TlsMode::StartTls ? marrowin::TlsChoice::Offered
                                                     : marrowin::TlsChoice::Off;
    engine.setTlsMode(Server::Smtp, mode);
    engine.setTlsMode(Server::Pop3, mode);
    engine.setImplicitTlsPort(Server::Smtp, options.smtpsPort);
    engine.setImplicitTlsPort(Server::Pop3, options.pop3sPort);
    engine.setTlsFiles(options.tlsCertificate.c_str(), options.tlsKey.c_str());
}

// The fault rules, before the servers start. Each source is tried alone first, so that a bad line
// is named in its own file or option; then the engine gets them all. False, said why, when one
// is bad.
bool setUpFaults(const EngineClient& engine, const headless::Options& options,
                 const headless::CollectedFaultRules& faults) {
    if (options.faultSeed) engine.setFaultSeed(*options.faultSeed);
    if (faults.sources.empty()) return true;
    std::string error;
    for (const headless::FaultSource& source : faults.sources) {
        if (engine.setFaultRules(source.text.c_str(), error)) continue;
        // A single --fault is its own line 1.
        if (source.text.find('\n') == std::string::npos && error.starts_with("line 1: "))
            error.erase(0, 8);
        ConsoleLog::printError(std::string(kProgram) + ": " + source.label + ": " + error);
        return false;
    }
    return engine.setFaultRules(faults.joined().c_str(), error);
}

struct Listener {
    Server server;
    const char* name;
    int port;
    const char* option;
    int tlsPort;  // implicit TLS beside it; 0: none
    const char* tlsOption;
};

// What the user can do about a start that failed, judged by the SYSTEM line that says why.
std::string startAdvice(std::string_view reason, const Listener& listener,
                        const headless::Options& options) {
    // "... failed: TLS: <why>": the certificate or key (ServerControl::start, TlsSettings::setUp).
    constexpr std::string_view credentials = "failed: TLS: ";
    if (const size_t at = reason.find(credentials); at != std::string_view::npos) {
        const std::string why(reason.substr(at + credentials.size()));
        if (!options.tlsCertificate.empty())
            return std::string(kProgram) +
                   ": cannot use the TLS pair of --tls-cert and --tls-key: " + why;
        return std::string(kProgram) + ": cannot use the generated TLS certificate: " + why +
               "; give a pair with --tls-cert FILE --tls-key FILE";
    }
    // "... failed: TLS port N: <why>": the implicit-TLS listener.
    if (listener.tlsPort != 0 &&
        reason.find("failed: TLS port " + std::to_string(listener.tlsPort) + ":") !=
            std::string_view::npos)
        return portAdvice(reason, listener.tlsPort, listener.tlsOption);
    return portAdvice(reason, listener.port, listener.option);
}

// Starts POP3 and then SMTP, as the panel does; false after the first server that cannot listen.
bool startServers(const EngineClient& engine, const headless::Options& options, int& started) {
    const Listener listeners[] = {
        {Server::Pop3, "pop3", options.pop3Port, "pop3-port", options.pop3sPort, "pop3s-port"},
        {Server::Smtp, "smtp", options.smtpPort, "smtp-port", options.smtpsPort, "smtps-port"}};
    for (const Listener& listener : listeners) {
        if (listener.port == 0) continue;
        if (engine.startServer(listener.server, listener.port, options.ipv6)) {
            ++started;
            // The server listens already; its SYSTEM lines are awaited only so that the log
            // shows them before "ready".
            if (listener.tlsPort != 0)
                ConsoleLog::waitForSystemLine(
                    "TLS accept port " + std::to_string(listener.tlsPort) + " ready", 1,
                    std::chrono::seconds(2));
            ConsoleLog::waitForSystemLine("accept port " + std::to_string(listener.port) + " ready",
                                          1, std::chrono::seconds(2));
            continue;
        }
        // The engine logs why on its SYSTEM poster thread, which may not have delivered it yet.
        const std::string reason = ConsoleLog::waitForSystemLine(
            "accept port " + std::to_string(listener.port) + " failed", 1, std::chrono::seconds(5));
        if (!options.logSystem)
            ConsoleLog::printError("system: " +
                                   (reason.empty() ? std::string("no reason logged") : reason));
        ConsoleLog::printError(startAdvice(reason, listener, options));
        return false;
    }
    return true;
}

// With TLS, after the servers started with it: the certificate written where --tls-export says
// and its fingerprint printed, both from the same load as a start's. False, said why, when
// either fails.
bool announceTls(const EngineClient& engine, const headless::Options& options) {
    if (!headless::tlsInUse(options)) return true;
    std::string text;
    if (!options.tlsExport.empty()) {
        if (!engine.exportTlsCertificate(options.tlsExport.c_str(), text)) {
            ConsoleLog::printError(std::string(kProgram) +
                                   ": cannot export the TLS certificate: " + text);
            return false;
        }
    } else if (!engine.tlsFingerprint(text)) {
        ConsoleLog::printError(std::string(kProgram) +
                               ": cannot read the TLS certificate: " + text);
        return false;
    }
    ConsoleLog::printLine("tls certificate SHA-256 " + text);
    return true;
}

std::string readyLine(const headless::Options& options) {
    auto shown = [](int port) { return port == 0 ? std::string("off") : std::to_string(port); };
    std::string line = "ready smtp=" + shown(options.smtpPort) + " pop3=" + shown(options.pop3Port);
    // Only ports that listen; the command line allows none beside a server that is off.
    if (options.smtpsPort != 0) line += " smtps=" + std::to_string(options.smtpsPort);
    if (options.pop3sPort != 0) line += " pop3s=" + std::to_string(options.pop3sPort);
    return line;
}

// The panel's shutdown; then, while SYSTEM lines are printed, their "Server Close" lines are
// waited for, so that the log ends complete.
void stop(const EngineClient& engine, const headless::Options& options, int started) {
    engine.shutDown();
    if (options.logSystem && started > 0)
        ConsoleLog::waitForSystemLine("Server Close", started, std::chrono::seconds(2));
    detachLogs(engine);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const headless::ParsedCommandLine parsed = headless::parseCommandLine(args);
    if (!parsed.error.empty()) return usageError(parsed.error);
    const headless::Options& options = parsed.options;
    const EngineClient engine;
    if (options.action == headless::Action::Help) {
        ConsoleLog::printLine(headless::helpText());
        return 0;
    }
    if (options.action == headless::Action::Version) {
        ConsoleLog::printLine(versionText(engine));
        return 0;
    }
    const headless::CollectedAccounts accounts = headless::collectAccounts(options);
    if (!accounts.error.empty()) return usageError(accounts.error);
    for (const std::string& warning : accounts.warnings)
        ConsoleLog::printError(std::string(kProgram) + ": " + warning);
    const headless::CollectedFaultRules faults = headless::collectFaultRules(options);
    if (!faults.error.empty()) return usageError(faults.error);
    if (!setUpFaults(engine, options, faults)) return kUsageOrStartFailure;

    catchQuitSignals();
    std::signal(SIGPIPE, SIG_IGN);  // a reader of our output that goes away must not end us

    attachLogs(engine, options);
    // Switches and accounts come before the servers, so that no client ever meets a server that
    // is not yet set up (not even one that polls the port instead of waiting for "ready").
    setSwitches(engine, options);
    addAccounts(engine, accounts.accounts);
    setUpTls(engine, options);
    int started = 0;
    if (!startServers(engine, options, started) || !announceTls(engine, options)) {
        stop(engine, options, started);
        return kUsageOrStartFailure;
    }
    ConsoleLog::printLine(readyLine(options));
    waitForQuitSignal();
    stop(engine, options, started);
    return 0;
}

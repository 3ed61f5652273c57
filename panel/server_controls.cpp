#include "panel/server_controls.h"

#include <QFile>
#include <QToolButton>

#include "panel/config_page.h"
#include "panel/log_view.h"
#include "panel/tool_pictures.h"

namespace {

// Whether this process may listen below 1024: root, or a program given CAP_NET_BIND_SERVICE (bit
// 10 of the effective capabilities), as the Debian package's is.
bool mayOpenLowPorts() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("CapEff:")) continue;
        bool ok = false;
        const qulonglong effective = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (effective & (1ULL << 10));
    }
    return false;
}

// 0 names the server's default port, but no implicit-TLS port at all.
constexpr int32_t lowestPort = 0;
constexpr int32_t lowestImplicitTlsPort = 1;

bool inRange(int32_t port, int32_t lowest) {
    return port >= lowest && port <= 65535;
}

// What the panel can see of why a port did not open; nothing when it may simply be in use.
std::optional<QString> visibleReason(int32_t port, int32_t lowest) {
    if (!inRange(port, lowest)) return QStringLiteral("は範囲外です");
    if (port < 1024 && !mayOpenLowPorts()) return QStringLiteral("には特権が必要です");
    return std::nullopt;
}

}  // namespace

// Why a port did not open, as far as the panel can tell; the MAIN log has the system's own words.
// Short enough for the status bar of a window at its usual width.
QString startFailure(const QString& server, int32_t port, std::optional<int32_t> implicitTlsPort) {
    const QString failed = server + QStringLiteral("サーバーを起動できません。ポート");
    if (const auto reason = visibleReason(port, lowestPort))
        return failed + QString::number(port) + *reason;
    if (!implicitTlsPort) return failed + QString::number(port) + QStringLiteral("は使用中です");
    if (const auto reason = visibleReason(*implicitTlsPort, lowestImplicitTlsPort))
        return failed + QString::number(*implicitTlsPort) + *reason;
    return failed + QStringLiteral("%1または%2は使用中です").arg(port).arg(*implicitTlsPort);
}

ServerControls::ServerControls(marrowin::Server server, const QString& name, Buttons buttons,
                               LogView* view, ConfigPage* config, QObject* parent)
    : QObject(parent),
      server_(server),
      name_(name),
      buttons_(buttons),
      view_(view),
      config_(config) {}

void ServerControls::toggled() {
    if (buttons_.toggle->isChecked()) {
        engine_.requestStop(server_);
        toolPictures::show(buttons_.toggle, toolPictures::serverStopped,
                           name_ + QStringLiteral("を起動します"));
        engine_.closeServer(server_);
        emit statusMessage(name_ + QStringLiteral("サーバーを終了しました"));
        return;
    }
    // A start abandoned for a bad port leaves the toggle showing the server as stopped, as it is.
    const auto choice = chosenStart();
    if (!choice) {
        buttons_.toggle->setChecked(true);
        return;
    }
    start(*choice, name_ + QStringLiteral("サーバーを起動しました"));
}

void ServerControls::reportStatus() {
    engine_.statusReport(server_);
    emit statusMessage(name_ + QStringLiteral("サーバー状態表示"));
}

void ServerControls::logToggled() {
    if (buttons_.log->isChecked()) {
        toolPictures::show(buttons_.log, toolPictures::logToFile,
                           name_ + QStringLiteral("ログを表示します"));
        engine_.detachLog(server_, view_->textWindow());
        emit statusMessage(name_ + QStringLiteral("ログをファイルにします"));
    } else {
        toolPictures::show(buttons_.log, toolPictures::logToView,
                           name_ + QStringLiteral("ログをファイルにします"));
        engine_.attachLog(server_, view_->textWindow());
        emit statusMessage(name_ + QStringLiteral("ログを表示します"));
    }
}

// The ports are checked before anything is stopped: a restart with a bad port leaves the server as
// it was instead of stopping it and failing to start it again.
void ServerControls::restart() {
    const auto choice = chosenStart();
    if (!choice) return;
    engine_.requestStop(server_);
    engine_.closeServer(server_);
    start(*choice, name_ + QStringLiteral("サーバーを再起動しました"));
}

std::optional<ServerControls::StartChoice> ServerControls::chosenStart() {
    const auto port = config_->port(server_);
    if (!port) return std::nullopt;
    const auto tls = config_->Tls->choice(server_);
    if (!tls) return std::nullopt;
    if (server_ != marrowin::Server::Smtp) return StartChoice{*port, *tls, std::nullopt};
    const auto sizeLimit = config_->smtpSizeLimit();
    if (!sizeLimit) return std::nullopt;
    return StartChoice{*port, *tls, sizeLimit};
}

// The toggle shows the server running before the call, as the operator asked; when the engine
// could not open the port it goes back to stopped and the status says why.
void ServerControls::start(const StartChoice& choice, const QString& started) {
    buttons_.toggle->setChecked(false);
    toolPictures::show(buttons_.toggle, toolPictures::serverRunning,
                       name_ + QStringLiteral("を終了します"));
    if (launch(choice)) {
        config_->Tls->refreshIfWanted();
        if (!started.isEmpty()) emit statusMessage(started);
        return;
    }
    buttons_.toggle->setChecked(true);
    toolPictures::show(buttons_.toggle, toolPictures::serverStopped,
                       name_ + QStringLiteral("を起動します"));
    emit statusMessage(failure(choice));
}

// The engine keeps its last implicit-TLS port when given one it cannot listen on, and would start
// without the port asked for; such a port fails the start here instead.
bool ServerControls::launch(const StartChoice& choice) {
    const auto& implicitPort = choice.tls.implicitPort;
    if (implicitPort && !inRange(*implicitPort, lowestImplicitTlsPort)) return false;
    config_->Tls->prepareStart(server_, choice.tls);
    if (choice.sizeLimit) config_->prepareSmtpStart(*choice.sizeLimit);
    return engine_.startServer(server_, choice.port, config_->ipv6(server_));
}

// A certificate pair the engine cannot use fails the start as a closed port does; the TLS group
// then shows the engine's reason.
QString ServerControls::failure(const StartChoice& choice) {
    const auto& implicitPort = choice.tls.implicitPort;
    const bool pairTried = !implicitPort || inRange(*implicitPort, lowestImplicitTlsPort);
    if (choice.tls.inUse() && pairTried && !config_->Tls->pairUsable())
        return name_ + QStringLiteral("サーバーを起動できません。証明書を使用できません");
    return startFailure(name_, choice.port, implicitPort);
}

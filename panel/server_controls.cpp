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

}  // namespace

// Why a port did not open, as far as the panel can tell; the MAIN log has the system's own words.
// Short enough for the status bar of a window at its usual width.
QString startFailure(const QString& server, int32_t port) {
    QString reason = QStringLiteral("は使用中です");
    if (port < 0 || port > 65535)
        reason = QStringLiteral("は範囲外です");
    else if (port < 1024 && !mayOpenLowPorts())  // 0 means the default port, below 1024 too
        reason = QStringLiteral("には特権が必要です");
    return server + QStringLiteral("サーバーを起動できません。ポート%1").arg(port) + reason;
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
    const auto port = config_->port(server_);
    if (!port) {
        buttons_.toggle->setChecked(true);
        return;
    }
    start(*port, name_ + QStringLiteral("サーバーを起動しました"));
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

// The port is checked before anything is stopped: a restart with a bad port leaves the server as
// it was instead of stopping it and failing to start it again.
void ServerControls::restart() {
    const auto port = config_->port(server_);
    if (!port) return;
    engine_.requestStop(server_);
    engine_.closeServer(server_);
    start(*port, name_ + QStringLiteral("サーバーを再起動しました"));
}

// The toggle shows the server running before the call, as the operator asked; when the engine
// could not open the port it goes back to stopped and the status says why.
void ServerControls::start(int32_t port, const QString& started) {
    buttons_.toggle->setChecked(false);
    toolPictures::show(buttons_.toggle, toolPictures::serverRunning,
                       name_ + QStringLiteral("を終了します"));
    if (engine_.startServer(server_, port, config_->ipv6(server_))) {
        if (!started.isEmpty()) emit statusMessage(started);
        return;
    }
    buttons_.toggle->setChecked(true);
    toolPictures::show(buttons_.toggle, toolPictures::serverStopped,
                       name_ + QStringLiteral("を起動します"));
    emit statusMessage(startFailure(name_, port));
}

// One server's controls on the main tool bar: its start/stop toggle, its status button and its
// log toggle, and the restart of the log menu. SMTP and POP3 differ only by the server and its
// name in the texts.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "marrowin/engine_client.h"
#include "panel/tls_group.h"

class ConfigPage;
class LogView;
class QToolButton;

class ServerControls : public QObject {
    Q_OBJECT
  public:
    struct Buttons {
        QToolButton* toggle;  // pressed: the server is stopped
        QToolButton* log;     // pressed: the traffic goes to transcript files
    };

    // What a start asks for, as the Config page holds it.
    struct StartChoice {
        int32_t port;
        TlsStart tls;
        std::optional<int32_t> sizeLimit;  // SMTP's only
    };

    // Ports, the IPv6 choice and TLS come from `config`; `view` is the server's traffic log.
    ServerControls(marrowin::Server server, const QString& name, Buttons buttons, LogView* view,
                   ConfigPage* config, QObject* parent);

    // The toggle was clicked: stop the server, or start it on the Config page's port.
    void toggled();
    void reportStatus();
    // The log toggle was clicked: transcripts to files, or the traffic into the view again.
    void logToggled();
    void restart();
    // The Config page's choice for the next start, or nothing after an error box has said which
    // port or size box holds no fitting whole number.
    std::optional<StartChoice> chosenStart();
    // Starts as chosen; `started` is the status of a start that worked (empty: none).
    void start(const StartChoice& choice, const QString& started);

  signals:
    // The outcome of the operator's action, for the status bar.
    void statusMessage(const QString& text);

  private:
    bool launch(const StartChoice& choice);
    QString failure(const StartChoice& choice);

    marrowin::EngineClient engine_;
    marrowin::Server server_;
    QString name_;
    Buttons buttons_;
    LogView* view_;
    ConfigPage* config_;
};

// The status text of a start whose port could not be opened, with the likely reason: the port is
// out of range, below 1024 for a process that may not open such ports, or else in use. With an
// implicit-TLS port beside it, either may be the one.
QString startFailure(const QString& server, int32_t port,
                     std::optional<int32_t> implicitTlsPort = std::nullopt);

// One server's controls on the main tool bar: its start/stop toggle, its status button and its
// log toggle, and the restart of the log menu. SMTP and POP3 differ only by the server and its
// name in the texts.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>

#include "marrowin/engine_client.h"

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

    // Ports and the IPv6 choice come from `config`; `view` is the server's traffic log.
    ServerControls(marrowin::Server server, const QString& name, Buttons buttons, LogView* view,
                   ConfigPage* config, QObject* parent);

    // The toggle was clicked: stop the server, or start it on the Config page's port.
    void toggled();
    void reportStatus();
    // The log toggle was clicked: transcripts to files, or the traffic into the view again.
    void logToggled();
    void restart();
    // Starts on `port`; `started` is the status of a start that worked (empty: none).
    void start(int32_t port, const QString& started);

  signals:
    // The outcome of the operator's action, for the status bar.
    void statusMessage(const QString& text);

  private:
    marrowin::EngineClient engine_;
    marrowin::Server server_;
    QString name_;
    Buttons buttons_;
    LogView* view_;
    ConfigPage* config_;
};

// The status text of a start whose port could not be opened, with the likely reason: the port is
// out of range, below 1024 for a process that may not open such ports, or else in use.
QString startFailure(const QString& server, int32_t port);

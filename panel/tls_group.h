// The Config page's TLS group: each server's TLS mode and implicit-TLS port, the certificate and
// key files both servers share, and the certificate's fingerprint and export. Like the ports, what
// it holds reaches the engine when a server starts.
#pragma once

#include <QGroupBox>
#include <QString>
#include <cstdint>
#include <optional>

#include "marrowin/engine_client.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// What one server's next start asks of TLS.
struct TlsStart {
    marrowin::TlsChoice mode = marrowin::TlsChoice::Off;
    std::optional<int32_t> implicitPort;  // none while its box is off

    bool inUse() const { return mode != marrowin::TlsChoice::Off || implicitPort.has_value(); }
};

class TlsGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit TlsGroup(QWidget* parent);

    // The size the group's contents are laid out for, in pixels: as wide as the Color page.
    static constexpr int laidOutWidth = 474;
    static constexpr int laidOutHeight = 176;

    // The server's TLS for its next start, or nothing after the standard error box when its
    // implicit-TLS port is on and not a whole number.
    std::optional<TlsStart> choice(marrowin::Server server);
    // Just before the server starts: tells the engine whatever of `start` and the files differs
    // from what it holds. Nothing differs while TLS stays as the engine starts, off.
    void prepareStart(marrowin::Server server, const TlsStart& start);
    // The fingerprint shown anew (after a start, or when a file changes), once it has been shown
    // or TLS is in use.
    void refreshIfWanted();
    // Whether the engine can use the certificate pair; when not, the reason replaces the
    // fingerprint.
    bool pairUsable();

    struct ServerRow {
        QComboBox* mode;
        QCheckBox* implicitOn;
        QLineEdit* implicitPort;
    };
    ServerRow smtp;
    ServerRow pop3;
    QLineEdit* CertificateFile;  // empty: the pair the engine makes for itself
    QPushButton* CertificateBrowse;
    QLineEdit* KeyFile;
    QPushButton* KeyBrowse;
    QPushButton* FingerprintShow;
    QPushButton* CertificateSave;
    QPlainTextEdit* Fingerprint;  // read-only, selectable
    QFileDialog* OpenDialog3;     // a certificate or key file
    QFileDialog* SaveDialog2;     // the certificate for a client

  signals:
    // The outcome of the operator's action, for the status bar.
    void statusMessage(const QString& text);

  private:
    struct Held {
        marrowin::TlsChoice smtpMode = marrowin::TlsChoice::Off;
        marrowin::TlsChoice pop3Mode = marrowin::TlsChoice::Off;
        int32_t smtpPort = 0;
        int32_t pop3Port = 0;
        QString certificateFile;
        QString keyFile;
    };

    ServerRow addServerRow(marrowin::Server server, int top);
    QLineEdit* addFileRow(const char* name, const QString& caption, const QString& placeholder,
                          int top, QPushButton*& browse);
    void createDialogs();
    const ServerRow& row(marrowin::Server server) const;

    void browse(QLineEdit* file, const QString& title);
    void saveCertificate();
    bool fingerprintWanted() const;
    void sendFiles();
    void showFingerprintText(bool usable, const std::string& text);

    marrowin::EngineClient engine_;
    Held held_;  // as the engine starts, until the panel changes it
    bool fingerprintShown_ = false;
};

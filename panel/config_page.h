// The "Config" page: the two servers' ports and switches, the extensions clients negotiate, what
// both servers share (pacing, fault rules), and their TLS.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "marrowin/engine_client.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TlsGroup;

class ConfigPage : public QWidget {
    Q_OBJECT
  public:
    ConfigPage(const QString& smtpPort, const QString& pop3Port, QWidget* parent);

    // The port box of a server converted to a number, or, when it is not a whole number, nothing
    // after the standard error box has said so.
    std::optional<int32_t> port(marrowin::Server server);
    // Whether the server's next start asks for an IPv6 listener too.
    bool ipv6(marrowin::Server server) const;
    // The SIZE box converted to a number of bytes, or, when it is not a whole number from 0 up,
    // nothing after an error box has said so.
    std::optional<int32_t> smtpSizeLimit();
    // Just before SMTP starts: tells the engine the size limit when it differs from what it holds.
    void prepareSmtpStart(int32_t sizeLimit);

    QGroupBox* GroupBox1;  // SMTP
    QLineEdit* Edit1;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox8;
    QCheckBox* CheckBox7;
    QCheckBox* CheckBox2;
    QGroupBox* GroupBox2;  // POP3
    QLineEdit* Edit2;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox5;
    QCheckBox* CheckBox6;
    QCheckBox* Pop3Sasl;
    QGroupBox* BothServers;
    QCheckBox* PacingOff;
    QPushButton* FaultRulesButton;
    QGroupBox* SmtpExtensions;
    QCheckBox* SmtpPipelining;
    QCheckBox* SmtpUtf8;
    QLineEdit* SmtpSizeLimit;  // bytes; 0 for no fixed maximum
    QCheckBox* SmtpEnforceSize;
    TlsGroup* Tls;

  signals:
    void faultRulesDialogAsked();

  public slots:
    void CheckBox1Click();
    void CheckBox2Click();
    void CheckBox3Click();
    void CheckBox4Click();
    void CheckBox5Click();
    void CheckBox6Click();
    void CheckBox7Click();
    void CheckBox8Click();

  private:
    void setSwitch(marrowin::Switch which, const QCheckBox* box) const;
    void connectSwitch(QCheckBox* box, marrowin::Switch which);
    void createBothServersGroup();
    void createSmtpExtensionsGroup();
    void pacingClicked();

    marrowin::EngineClient engine_;
    bool smtpIpv6_ = true;
    bool pop3Ipv6_ = true;
    int32_t heldSizeLimit_ = MARROWIN_SMTP_DEFAULT_SIZE_LIMIT;  // as the engine starts
};

// Strict decimal conversion of a port box's text: an optional sign and digits, within 32 bits.
std::optional<int32_t> wholeNumber(const QString& text);

// A port box's text as a number, or nothing after the standard error box (over `window`) has said
// that it is not a whole number.
std::optional<int32_t> portNumber(QWidget* window, const QString& text);

// As portNumber, for a number of bytes: a negative one gets an error box of its own.
std::optional<int32_t> sizeNumber(QWidget* window, const QString& text);

// The "Config" page: the two servers' ports and switches, and their TLS.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "marrowin/engine_client.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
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
    TlsGroup* Tls;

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

    marrowin::EngineClient engine_;
    bool smtpIpv6_ = true;
    bool pop3Ipv6_ = true;
};

// Strict decimal conversion of a port box's text: an optional sign and digits, within 32 bits.
std::optional<int32_t> wholeNumber(const QString& text);

// A port box's text as a number, or nothing after the standard error box (over `window`) has said
// that it is not a whole number.
std::optional<int32_t> portNumber(QWidget* window, const QString& text);

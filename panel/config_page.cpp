#include "panel/config_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "panel/look.h"
#include "panel/tls_group.h"

using marrowin::Server;
using marrowin::Switch;

namespace {

// Places inside a group, in pixels: the port label and box, then one check box per row.
constexpr int inset = 10;
constexpr int innerWidth = 145 - inset - 4;
constexpr int firstBoxTop = 66;
constexpr int boxRow = 24;
constexpr int groupHeight = 193;
constexpr int tlsTop = 8 + groupHeight + 8;

// The right-hand column holds two groups one above the other, together as tall as the others.
constexpr int rightColumnLeft = 8 + 2 * (145 + 8);
constexpr int bothServersHeight = 72;
constexpr int extensionsTop = 8 + bothServersHeight + 6;
constexpr int extensionsHeight = 8 + groupHeight - extensionsTop;
constexpr int compactRow = 22;
constexpr int compactFirstRow = 20;
constexpr int sizeCaptionWidth = 34;

QCheckBox* addBoxAt(QGroupBox* group, const char* name, const QString& caption, bool checked,
                    const QString& tip, int top) {
    auto* box = new QCheckBox(caption, group);
    box->setObjectName(QLatin1String(name));
    box->setChecked(checked);
    if (!tip.isEmpty()) box->setToolTip(tip);
    // As wide as its caption: a click beside the caption does not flip the box.
    box->setGeometry(inset, top, std::min(box->sizeHint().width(), innerWidth), 20);
    return box;
}

// The next row below the port box.
QCheckBox* addBox(QGroupBox* group, const char* name, const QString& caption, bool checked,
                  const QString& tip = {}) {
    const int row = static_cast<int>(group->findChildren<QCheckBox*>().size());
    return addBoxAt(group, name, caption, checked, tip, firstBoxTop + row * boxRow);
}

QLineEdit* addNumberBox(QGroupBox* group, const char* name, const QString& text,
                        const QRect& place) {
    auto* edit = new QLineEdit(text, group);
    edit->setObjectName(QLatin1String(name));
    QPalette colors = edit->palette();
    colors.setColor(QPalette::Base, look::silver);
    edit->setPalette(colors);
    edit->setGeometry(place);
    return edit;
}

QLineEdit* addPortBox(QGroupBox* group, const char* name, const QString& text) {
    auto* label = new QLabel(QStringLiteral("ポート"), group);
    label->setGeometry(inset, 20, innerWidth, 16);
    return addNumberBox(group, name, text, {inset, 38, innerWidth, 22});
}

QGroupBox* addGroup(QWidget* page, const char* name, const QString& caption, const QRect& place) {
    auto* group = new QGroupBox(caption, page);
    group->setObjectName(QLatin1String(name));
    group->setGeometry(place);
    look::frameGroup(group);
    return group;
}

QGroupBox* addServerGroup(QWidget* page, const char* name, const QString& caption, int left) {
    return addGroup(page, name, caption, {left, 8, 145, groupHeight});
}

int compactRowTop(int row) {
    return compactFirstRow + row * compactRow;
}

}  // namespace

std::optional<int32_t> portNumber(QWidget* window, const QString& text) {
    const auto number = wholeNumber(text);
    if (!number) {
        QMessageBox::critical(window, QApplication::applicationDisplayName(),
                              QStringLiteral("'%1' は整数ではありません").arg(text));
    }
    return number;
}

std::optional<int32_t> wholeNumber(const QString& text) {
    qsizetype digits =
        text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (digits == text.size()) return std::nullopt;
    for (qsizetype i = digits; i < text.size(); ++i)
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return number;
}

// The limit a client is told, so a negative number is refused here rather than ignored by the
// engine.
std::optional<int32_t> sizeNumber(QWidget* window, const QString& text) {
    const auto number = portNumber(window, text);
    if (!number || *number >= 0) return number;
    QMessageBox::critical(window, QApplication::applicationDisplayName(),
                          QStringLiteral("'%1' は0以上の整数ではありません").arg(text));
    return std::nullopt;
}

ConfigPage::ConfigPage(const QString& smtpPort, const QString& pop3Port, QWidget* parent)
    : QWidget(parent) {
    // Both server groups with the TLS group below them; the page scrolls below that size.
    setMinimumSize(8 + TlsGroup::laidOutWidth + 8, tlsTop + TlsGroup::laidOutHeight + 8);
    GroupBox1 = addServerGroup(this, "GroupBox1", QStringLiteral("SMTP"), 8);
    Edit1 = addPortBox(GroupBox1, "Edit1", smtpPort);
    Edit1->setAttribute(Qt::WA_InputMethodEnabled, false);
    CheckBox1 = addBox(GroupBox1, "CheckBox1", QStringLiteral("認証が必要"), true);
    CheckBox3 = addBox(GroupBox1, "CheckBox3", QStringLiteral("ログにメールを表示"), true,
                       QStringLiteral("ログにメール本文を表示します"));
    CheckBox8 = addBox(GroupBox1, "CheckBox8", QStringLiteral("メールスルー"), false,
                       QStringLiteral("メールを配信しません"));
    CheckBox7 = addBox(GroupBox1, "CheckBox7", QStringLiteral("IPv6"), true);
    CheckBox2 = addBox(GroupBox1, "CheckBox2", QStringLiteral("POPbeforeSMTP"), true);

    GroupBox2 = addServerGroup(this, "GroupBox2", QStringLiteral("POP3"), 161);
    Edit2 = addPortBox(GroupBox2, "Edit2", pop3Port);
    CheckBox4 = addBox(GroupBox2, "CheckBox4", QStringLiteral("ログにメールを表示"), true,
                       QStringLiteral("ログにメール本文を表示します"));
    CheckBox5 = addBox(GroupBox2, "CheckBox5", QStringLiteral("ランダムUIDL"), false,
                       QStringLiteral("セッションごとにUIDLを変更します"));
    CheckBox6 = addBox(GroupBox2, "CheckBox6", QStringLiteral("IPv6"), true);
    Pop3Sasl = addBox(GroupBox2, "Pop3Sasl", QStringLiteral("SASL (AUTH)"), false,
                      QStringLiteral("AUTH (PLAIN、CRAM-MD5) でログインできます"));
    connectSwitch(Pop3Sasl, Switch::Pop3Sasl);

    createBothServersGroup();
    createSmtpExtensionsGroup();

    Tls = new TlsGroup(this);
    Tls->setGeometry(8, tlsTop, TlsGroup::laidOutWidth, TlsGroup::laidOutHeight);

    // Only the operator's clicks call the engine; the menu mirror items call the handlers itself.
    connect(CheckBox1, &QCheckBox::clicked, this, &ConfigPage::CheckBox1Click);
    connect(CheckBox2, &QCheckBox::clicked, this, &ConfigPage::CheckBox2Click);
    connect(CheckBox3, &QCheckBox::clicked, this, &ConfigPage::CheckBox3Click);
    connect(CheckBox4, &QCheckBox::clicked, this, &ConfigPage::CheckBox4Click);
    connect(CheckBox5, &QCheckBox::clicked, this, &ConfigPage::CheckBox5Click);
    connect(CheckBox6, &QCheckBox::clicked, this, &ConfigPage::CheckBox6Click);
    connect(CheckBox7, &QCheckBox::clicked, this, &ConfigPage::CheckBox7Click);
    connect(CheckBox8, &QCheckBox::clicked, this, &ConfigPage::CheckBox8Click);
}

void ConfigPage::createBothServersGroup() {
    BothServers = addGroup(this, "BothServers", QStringLiteral("両サーバー"),
                           {rightColumnLeft, 8, 145, bothServersHeight});
    PacingOff =
        addBoxAt(BothServers, "PacingOff", QStringLiteral("待ち時間なし"), false,
                 QStringLiteral("次回の起動から、意図的な待ち時間をなくします"), compactRowTop(0));
    connect(PacingOff, &QCheckBox::clicked, this, &ConfigPage::pacingClicked);
    FaultRulesButton = new QPushButton(QStringLiteral("障害ルール..."), BothServers);
    FaultRulesButton->setObjectName(QStringLiteral("FaultRulesButton"));
    FaultRulesButton->setToolTip(QStringLiteral("セッションに起こす障害を設定します"));
    FaultRulesButton->setGeometry(inset, compactRowTop(1) + 2, innerWidth, 22);
    connect(FaultRulesButton, &QPushButton::clicked, this, &ConfigPage::faultRulesDialogAsked);
}

// The SMTP group is full; its extensions sit below the group both servers share.
void ConfigPage::createSmtpExtensionsGroup() {
    SmtpExtensions = addGroup(this, "SmtpExtensions", QStringLiteral("SMTP拡張"),
                              {rightColumnLeft, extensionsTop, 145, extensionsHeight});
    SmtpPipelining =
        addBoxAt(SmtpExtensions, "SmtpPipelining", QStringLiteral("PIPELINING"), false,
                 QStringLiteral("EHLOの応答にPIPELININGを表示します"), compactRowTop(0));
    connectSwitch(SmtpPipelining, Switch::SmtpPipelining);
    SmtpUtf8 = addBoxAt(SmtpExtensions, "SmtpUtf8", QStringLiteral("SMTPUTF8"), false,
                        QStringLiteral("UTF-8のアドレスを受け付けます"), compactRowTop(1));
    connectSwitch(SmtpUtf8, Switch::SmtpUtf8);

    auto* sizeCaption = new QLabel(QStringLiteral("SIZE"), SmtpExtensions);
    sizeCaption->setGeometry(inset, compactRowTop(2) + 3, sizeCaptionWidth, 16);
    SmtpSizeLimit = addNumberBox(
        SmtpExtensions, "SmtpSizeLimit", QString::number(MARROWIN_SMTP_DEFAULT_SIZE_LIMIT),
        {inset + sizeCaptionWidth, compactRowTop(2), innerWidth - sizeCaptionWidth, 22});
    SmtpSizeLimit->setAttribute(Qt::WA_InputMethodEnabled, false);
    SmtpSizeLimit->setToolTip(
        QStringLiteral("EHLOの応答に表示する上限 (バイト)。0は上限なし。次回の起動から有効です"));
    SmtpEnforceSize =
        addBoxAt(SmtpExtensions, "SmtpEnforceSize", QStringLiteral("SIZE制限"), false,
                 QStringLiteral("上限を超えるメールを受け付けません"), compactRowTop(3) + 3);
    connectSwitch(SmtpEnforceSize, Switch::SmtpEnforceSize);
}

std::optional<int32_t> ConfigPage::port(Server server) {
    return portNumber(window(), (server == Server::Smtp ? Edit1 : Edit2)->text());
}

std::optional<int32_t> ConfigPage::smtpSizeLimit() {
    return sizeNumber(window(), SmtpSizeLimit->text());
}

void ConfigPage::prepareSmtpStart(int32_t sizeLimit) {
    if (sizeLimit == heldSizeLimit_) return;
    heldSizeLimit_ = sizeLimit;
    engine_.setSmtpSizeLimit(sizeLimit);
}

bool ConfigPage::ipv6(Server server) const {
    return server == Server::Smtp ? smtpIpv6_ : pop3Ipv6_;
}

void ConfigPage::setSwitch(Switch which, const QCheckBox* box) const {
    engine_.setSwitch(which, box->isChecked());
}

// Sends the box's state at each of the operator's clicks, as the boxes above do.
void ConfigPage::connectSwitch(QCheckBox* box, Switch which) {
    connect(box, &QCheckBox::clicked, this, [this, box, which] { setSwitch(which, box); });
}

void ConfigPage::pacingClicked() {
    engine_.setPacing(PacingOff->isChecked() ? marrowin::PacingChoice::Off
                                             : marrowin::PacingChoice::Design);
}

void ConfigPage::CheckBox1Click() {
    setSwitch(Switch::SmtpAuthRequired, CheckBox1);
}
void ConfigPage::CheckBox2Click() {
    setSwitch(Switch::SmtpPopBeforeSmtp, CheckBox2);
}
void ConfigPage::CheckBox3Click() {
    setSwitch(Switch::SmtpLogMailBody, CheckBox3);
}
void ConfigPage::CheckBox4Click() {
    setSwitch(Switch::Pop3LogMailBody, CheckBox4);
}
void ConfigPage::CheckBox5Click() {
    setSwitch(Switch::Pop3RandomUidl, CheckBox5);
}
void ConfigPage::CheckBox6Click() {
    pop3Ipv6_ = CheckBox6->isChecked();
}
void ConfigPage::CheckBox7Click() {
    smtpIpv6_ = CheckBox7->isChecked();
}
void ConfigPage::CheckBox8Click() {
    setSwitch(Switch::SmtpMailThrough, CheckBox8);
}

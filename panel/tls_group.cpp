#include "panel/tls_group.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

#include "panel/config_page.h"
#include "panel/file_dialogs.h"
#include "panel/look.h"
#include "panel/mail_io.h"

using marrowin::Server;
using marrowin::TlsChoice;

namespace {

// Places inside the group, in pixels: a label column, then the controls of each row. The
// fingerprint takes three lines beside the buttons that show it and save the certificate.
constexpr int inset = 10;
constexpr int rightEdge = TlsGroup::laidOutWidth - inset;
constexpr int rowHeight = 22;
constexpr int smtpRowTop = 18;
constexpr int pop3RowTop = 43;
constexpr int certificateRowTop = 70;
constexpr int keyRowTop = 95;
constexpr int fingerprintTop = 122;
constexpr int fingerprintLeft = inset + 60;
constexpr int certificateButtonWidth = 100;
constexpr int fingerprintHeight = 2 * rowHeight + 3;  // as tall as both buttons: three lines
constexpr int bytesPerLine = 11;                      // of the 32 a SHA-256 fingerprint has

struct ModeItem {
    TlsChoice choice;
    const char* smtp;
    const char* pop3;  // POP3's command is STLS
};
constexpr ModeItem modeItems[] = {
    {TlsChoice::Off, "なし", "なし"},
    {TlsChoice::Offered, "STARTTLS (任意)", "STLS (任意)"},
    {TlsChoice::Required, "STARTTLS (必須)", "STLS (必須)"},
};

struct ServerRowText {
    const char* caption;
    const char* modeName;
    const char* implicitCaption;
    const char* implicitName;
    const char* portName;
    const char* defaultPort;  // RFC 8314's ports
};
constexpr ServerRowText smtpRowText = {"SMTP",           "SmtpTlsMode", "SMTPS",
                                       "SmtpsPortCheck", "SmtpsPort",   "465"};
constexpr ServerRowText pop3RowText = {"POP3",           "Pop3TlsMode", "POP3S",
                                       "Pop3sPortCheck", "Pop3sPort",   "995"};

QLabel* addLabel(QWidget* parent, const QString& text, int left, int top, int width) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top + 3, width, 16);
    return label;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& caption,
                       const QRect& place) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(place);
    return button;
}

// Shows the fingerprint a whole number of bytes to a line; a copy is the fingerprint as the engine
// gave it, without the line breaks.
class FingerprintView : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;

  protected:
    QMimeData* createMimeDataFromSelection() const override {
        auto* data = new QMimeData;
        data->setText(textCursor().selectedText().remove(QChar::ParagraphSeparator));
        return data;
    }
};

// "AB:CD:..." broken after every `bytes` bytes, each line ending with its colon.
QString fingerprintLines(const QString& fingerprint, int bytes) {
    const qsizetype lineLength = 3 * bytes;  // two digits and a colon each
    QString lines;
    for (qsizetype from = 0; from < fingerprint.size(); from += lineLength) {
        if (from > 0) lines += QLatin1Char('\n');
        lines += fingerprint.mid(from, lineLength);
    }
    return lines;
}

QString fromEngine(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Keeps `held` as the engine has it; true when the engine has to be told.
template <typename Value>
bool differs(Value& held, const Value& wanted) {
    if (held == wanted) return false;
    held = wanted;
    return true;
}

}  // namespace

TlsGroup::TlsGroup(QWidget* parent) : QGroupBox(QStringLiteral("TLS"), parent) {
    setObjectName(QStringLiteral("TlsGroup"));
    look::frameGroup(this);
    smtp = addServerRow(Server::Smtp, smtpRowTop);
    pop3 = addServerRow(Server::Pop3, pop3RowTop);
    CertificateFile = addFileRow("CertificateFile", QStringLiteral("証明書"),
                                 QStringLiteral("自動生成"), certificateRowTop, CertificateBrowse);
    KeyFile = addFileRow("KeyFile", QStringLiteral("秘密鍵"), QStringLiteral("自動生成"), keyRowTop,
                         KeyBrowse);

    addLabel(this, QStringLiteral("SHA-256"), inset, fingerprintTop, 60);
    const int buttonLeft = rightEdge - certificateButtonWidth;
    FingerprintShow =
        addButton(this, "FingerprintShow", QStringLiteral("表示"),
                  QRect(buttonLeft, fingerprintTop, certificateButtonWidth, rowHeight));
    FingerprintShow->setToolTip(QStringLiteral("証明書のフィンガープリントを表示します"));
    CertificateSave = addButton(
        this, "CertificateSave", QStringLiteral("証明書を保存..."),
        QRect(buttonLeft, fingerprintTop + rowHeight + 3, certificateButtonWidth, rowHeight));
    CertificateSave->setToolTip(QStringLiteral("クライアントに読み込ませる証明書を保存します"));

    Fingerprint = new FingerprintView(this);
    Fingerprint->setObjectName(QStringLiteral("Fingerprint"));
    Fingerprint->setReadOnly(true);
    Fingerprint->setFrameShape(QFrame::NoFrame);
    // A reason is mostly a file name, which has no blanks to wrap at.
    Fingerprint->setWordWrapMode(QTextOption::WrapAnywhere);
    Fingerprint->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Fingerprint->document()->setDocumentMargin(0);
    QPalette colors = Fingerprint->palette();
    colors.setColor(QPalette::Base, look::gray);
    Fingerprint->setPalette(colors);
    Fingerprint->setGeometry(fingerprintLeft, fingerprintTop + 3, buttonLeft - 6 - fingerprintLeft,
                             fingerprintHeight);

    createDialogs();
    connect(CertificateBrowse, &QPushButton::clicked, this,
            [this] { browse(CertificateFile, QStringLiteral("証明書ファイルの選択")); });
    connect(KeyBrowse, &QPushButton::clicked, this,
            [this] { browse(KeyFile, QStringLiteral("秘密鍵ファイルの選択")); });
    connect(CertificateFile, &QLineEdit::editingFinished, this, &TlsGroup::refreshIfWanted);
    connect(KeyFile, &QLineEdit::editingFinished, this, &TlsGroup::refreshIfWanted);
    connect(FingerprintShow, &QPushButton::clicked, this, &TlsGroup::pairUsable);
    connect(CertificateSave, &QPushButton::clicked, this, &TlsGroup::saveCertificate);
}

TlsGroup::ServerRow TlsGroup::addServerRow(Server server, int top) {
    const ServerRowText& text = server == Server::Smtp ? smtpRowText : pop3RowText;
    addLabel(this, QLatin1String(text.caption), inset, top, 34);

    ServerRow row{};
    row.mode = new QComboBox(this);
    row.mode->setObjectName(QLatin1String(text.modeName));
    for (const ModeItem& item : modeItems) {
        row.mode->addItem(QString::fromUtf8(server == Server::Smtp ? item.smtp : item.pop3),
                          static_cast<int>(item.choice));
    }
    row.mode->setToolTip(QStringLiteral("次の起動から有効になります"));
    row.mode->setGeometry(inset + 34, top, 124, rowHeight);

    row.implicitOn = new QCheckBox(QLatin1String(text.implicitCaption), this);
    row.implicitOn->setObjectName(QLatin1String(text.implicitName));
    row.implicitOn->setToolTip(QStringLiteral("接続してすぐTLSを始めるポートを開きます"));
    row.implicitOn->setGeometry(inset + 168, top + 1, 62, 20);

    row.implicitPort = new QLineEdit(QLatin1String(text.defaultPort), this);
    row.implicitPort->setObjectName(QLatin1String(text.portName));
    row.implicitPort->setAttribute(Qt::WA_InputMethodEnabled, false);
    QPalette colors = row.implicitPort->palette();
    colors.setColor(QPalette::Base, look::silver);
    colors.setColor(QPalette::Disabled, QPalette::Text, look::gray);  // still legible while off
    row.implicitPort->setPalette(colors);
    row.implicitPort->setGeometry(inset + 232, top, 50, rowHeight);
    row.implicitPort->setEnabled(false);

    connect(row.mode, &QComboBox::activated, this, &TlsGroup::refreshIfWanted);
    connect(row.implicitOn, &QCheckBox::toggled, row.implicitPort, &QWidget::setEnabled);
    connect(row.implicitOn, &QCheckBox::clicked, this, &TlsGroup::refreshIfWanted);
    return row;
}

QLineEdit* TlsGroup::addFileRow(const char* name, const QString& caption,
                                const QString& placeholder, int top, QPushButton*& browse) {
    addLabel(this, caption, inset, top, 44);
    auto* file = new QLineEdit(this);
    file->setObjectName(QLatin1String(name));
    file->setPlaceholderText(placeholder);
    file->setGeometry(inset + 44, top, rightEdge - 66 - inset - 44, rowHeight);
    browse = addButton(this, (std::string(name) + "Browse").c_str(), QStringLiteral("参照..."),
                       QRect(rightEdge - 62, top, 62, rowHeight));
    return file;
}

void TlsGroup::createDialogs() {
    OpenDialog3 = fileDialogs::create(this, "OpenDialog3");
    OpenDialog3->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog3->setFileMode(QFileDialog::ExistingFile);
    OpenDialog3->setOption(QFileDialog::HideNameFilterDetails);
    OpenDialog3->setNameFilters(
        {QStringLiteral("PEM (*.pem *.crt *.key)"), QStringLiteral("*.* (*)")});
    fileDialogs::filterListOnly(OpenDialog3);

    // Qt asks before replacing a file: a slip here could overwrite the key itself.
    SaveDialog2 = fileDialogs::create(this, "SaveDialog2");
    SaveDialog2->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog2->setFileMode(QFileDialog::AnyFile);
    SaveDialog2->setWindowTitle(QStringLiteral("証明書の保存"));
    SaveDialog2->setDefaultSuffix(QStringLiteral("pem"));
}

const TlsGroup::ServerRow& TlsGroup::row(Server server) const {
    return server == Server::Smtp ? smtp : pop3;
}

std::optional<TlsStart> TlsGroup::choice(Server server) {
    const ServerRow& chosen = row(server);
    TlsStart start;
    start.mode = static_cast<TlsChoice>(chosen.mode->currentData().toInt());
    if (!chosen.implicitOn->isChecked()) return start;
    start.implicitPort = portNumber(window(), chosen.implicitPort->text());
    if (!start.implicitPort) return std::nullopt;
    return start;
}

void TlsGroup::prepareStart(Server server, const TlsStart& start) {
    const bool smtpServer = server == Server::Smtp;
    if (differs(smtpServer ? held_.smtpMode : held_.pop3Mode, start.mode))
        engine_.setTlsMode(server, start.mode);
    if (differs(smtpServer ? held_.smtpPort : held_.pop3Port, start.implicitPort.value_or(0)))
        engine_.setImplicitTlsPort(server, start.implicitPort.value_or(0));
    sendFiles();
}

void TlsGroup::sendFiles() {
    const bool certificateChanged = differs(held_.certificateFile, CertificateFile->text());
    const bool keyChanged = differs(held_.keyFile, KeyFile->text());
    if (!certificateChanged && !keyChanged) return;
    engine_.setTlsFiles(QFile::encodeName(held_.certificateFile).constData(),
                        QFile::encodeName(held_.keyFile).constData());
}

// Asking for the fingerprint of the engine's own pair makes it, in the user's data folder; so it
// is asked for only once the operator has wanted it or chosen TLS.
bool TlsGroup::fingerprintWanted() const {
    if (fingerprintShown_) return true;
    for (const ServerRow* each : {&smtp, &pop3}) {
        if (each->mode->currentData().toInt() != static_cast<int>(TlsChoice::Off)) return true;
        if (each->implicitOn->isChecked()) return true;
    }
    return false;
}

void TlsGroup::refreshIfWanted() {
    if (fingerprintWanted()) pairUsable();
}

bool TlsGroup::pairUsable() {
    sendFiles();
    std::string text;
    const bool usable = engine_.tlsFingerprint(text);
    showFingerprintText(usable, text);
    return usable;
}

void TlsGroup::showFingerprintText(bool usable, const std::string& text) {
    fingerprintShown_ = true;
    Fingerprint->setPlainText(usable
                                  ? fingerprintLines(fromEngine(text), bytesPerLine)
                                  : QStringLiteral("証明書を使用できません: ") + fromEngine(text));
}

void TlsGroup::browse(QLineEdit* file, const QString& title) {
    OpenDialog3->setWindowTitle(title);
    const QString path = mailIo::chosenFile(OpenDialog3);
    if (path.isEmpty()) return;
    file->setText(QDir::toNativeSeparators(path));
    refreshIfWanted();
}

void TlsGroup::saveCertificate() {
    SaveDialog2->selectFile(QStringLiteral("marrowin.pem"));
    const QString path = mailIo::chosenFile(SaveDialog2);
    if (path.isEmpty()) return;
    sendFiles();
    std::string text;
    if (!engine_.exportTlsCertificate(QFile::encodeName(path).constData(), text)) {
        QMessageBox::critical(window(), QApplication::applicationDisplayName(),
                              QStringLiteral("証明書を保存できません: ") + fromEngine(text));
        return;
    }
    showFingerprintText(true, text);
    emit statusMessage(QStringLiteral("証明書を保存しました"));
}

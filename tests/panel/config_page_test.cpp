// The Config page against a recording engine: each box's engine call, the IPv6 boxes, the mirror
// items of the log menu, the whole-number rule of the port boxes, the SMTP size limit a start
// passes, the fault rules dialog, and the TLS group: what a start passes, the fingerprint and the
// certificate's export.
// labels: panel
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "panel/config_page.h"
#include "panel/fault_rules_dialog.h"
#include "panel/main_window.h"
#include "panel/number_box.h"
#include "panel/tls_group.h"
#include "tests/panel/fake_engine.h"
#include "tests/panel/modal_answers.h"
#include "tests/panel/panel_test_support.h"

using Calls = std::vector<std::string>;

namespace {

// Shown on the Config page, so that clicks land where the operator's would.
std::unique_ptr<TForm1> startForms() {
    auto form = createForms();
    form->PageControl1->setCurrentIndex(TForm1::configPage);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    fakeEngineReset();
    return form;
}

// A server's TLS boxes as the operator would set them; an empty port leaves its box off.
void chooseTls(TlsGroup* tls, bool smtp, int mode, const QString& implicitPort) {
    const TlsGroup::ServerRow& row = smtp ? tls->smtp : tls->pop3;
    row.mode->setCurrentIndex(mode);
    row.implicitOn->setChecked(!implicitPort.isEmpty());
    if (!implicitPort.isEmpty()) row.implicitPort->setText(implicitPort);
}

const std::string fingerprintCall = "MailBox_State(2,7,null,buffer)";

bool touchesTls(const std::string& call) {
    const char* tlsCalls[] = {"Server_State(1,6,",  "Server_State(1,7,",  "Server_State(2,6,",
                              "Server_State(2,7,",  "MailBox_State(2,5,", "MailBox_State(2,6,",
                              "MailBox_State(2,7,", "MailBox_State(2,8,"};
    return std::any_of(std::begin(tlsCalls), std::end(tlsCalls),
                       [&call](const char* start) { return call.rfind(start, 0) == 0; });
}

// The fault rules dialog as the operator opens it, from its button on the Config page.
FaultRulesDialog* openFaultRules(TForm1* form) {
    QTest::mouseClick(form->TabSheet5->FaultRulesButton, Qt::LeftButton);
    return form->FaultRules->isVisible() ? form->FaultRules : nullptr;
}

std::string rulesCall(const QString& text) {
    return "MailBox_State(2,9," + text.toStdString() + ",buffer)";
}

// The text box shows the fingerprint eleven bytes to a line.
const QString fingerprintShown = QStringLiteral(
    "00:01:02:03:04:05:06:07:08:09:0A:\n0B:0C:0D:0E:0F:10:11:12:13:14:15:\n"
    "16:17:18:19:1A:1B:1C:1D:1E:1F");

}  // namespace

class ConfigPageTest : public QObject {
    Q_OBJECT
  private slots:
    void switchBoxes_data();
    void switchBoxes();
    void mirrorItems_data();
    void mirrorItems();
    void ipv6BoxesApplyAtTheNextStart();
    void wholeNumbers_data();
    void wholeNumbers();
    void sizeLimitAtStart_data();
    void sizeLimitAtStart();
    void faultRulesApplied();
    void faultRulesRefused_data();
    void faultRulesRefused();
    void faultRulesCleared();
    void tlsAtStart_data();
    void tlsAtStart();
    void tlsBackToOffIsPassed();
    void tlsPortNotANumber_data();
    void tlsPortNotANumber();
    void failedTlsStarts_data();
    void failedTlsStarts();
    void fingerprintOnlyWhenAskedOrInUse();
    void certificateExport_data();
    void certificateExport();
};

void ConfigPageTest::switchBoxes_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("checkedAtStart");
    QTest::addColumn<QString>("setting");  // "server,setting"
    QTest::newRow("認証が必要") << "CheckBox1" << true << "1,1";
    QTest::newRow("SMTP ログにメールを表示") << "CheckBox3" << true << "1,2";
    QTest::newRow("メールスルー") << "CheckBox8" << false << "1,4";
    QTest::newRow("POPbeforeSMTP") << "CheckBox2" << true << "1,5";
    QTest::newRow("POP3 ログにメールを表示") << "CheckBox4" << true << "2,2";
    QTest::newRow("ランダムUIDL") << "CheckBox5" << false << "2,3";
    QTest::newRow("PIPELINING") << "SmtpPipelining" << false << "1,8";
    QTest::newRow("SMTPUTF8") << "SmtpUtf8" << false << "1,9";
    QTest::newRow("SIZE制限") << "SmtpEnforceSize" << false << "1,11";
    QTest::newRow("SASL (AUTH)") << "Pop3Sasl" << false << "2,8";
    QTest::newRow("待ち時間なし") << "PacingOff" << false << "0,1";
}

// A click sends the new state at once, whether or not the server runs.
void ConfigPageTest::switchBoxes() {
    QFETCH(QString, box);
    QFETCH(bool, checkedAtStart);
    QFETCH(QString, setting);
    auto form = startForms();
    auto* check = form->TabSheet5->findChild<QCheckBox*>(box);
    QCOMPARE(check->isChecked(), checkedAtStart);
    const std::string prefix = "Server_State(" + setting.toStdString() + ",";
    const std::string first = prefix + (checkedAtStart ? "0" : "1") + ",0)";
    const std::string second = prefix + (checkedAtStart ? "1" : "0") + ",0)";

    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(fakeEngineTakeCalls(), Calls{first});
    (setting.startsWith('1') ? form->ToolButton2 : form->ToolButton5)->click();  // stop the server
    fakeEngineTakeCalls();
    QTest::mouseClick(check, Qt::LeftButton);
    QCOMPARE(fakeEngineTakeCalls(), Calls{second});
    QCOMPARE(check->isChecked(), checkedAtStart);
}

void ConfigPageTest::mirrorItems_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("setting");
    QTest::newRow("認証") << "N12"
                          << "CheckBox1"
                          << "1,1";
    QTest::newRow("POPbefoerSMTP") << "N14"
                                   << "CheckBox2"
                                   << "1,5";
    QTest::newRow("メールスルー") << "N13"
                                  << "CheckBox8"
                                  << "1,4";
    QTest::newRow("SMTP メール表示") << "N17"
                                     << "CheckBox3"
                                     << "1,2";
    QTest::newRow("ランダムUIDL") << "N20"
                                  << "CheckBox5"
                                  << "2,3";
    QTest::newRow("POP3 メール表示") << "N16"
                                     << "CheckBox4"
                                     << "2,2";
}

// A mirror item shows its box's state when the menu opens and acts as a click on the box.
void ConfigPageTest::mirrorItems() {
    QFETCH(QString, item);
    QFETCH(QString, box);
    QFETCH(QString, setting);
    auto form = startForms();
    auto* action = form->PopupMenu1->findChild<QAction*>(item);
    auto* check = form->TabSheet5->findChild<QCheckBox*>(box);
    QVERIFY(action && check);
    for (int round = 0; round < 2; ++round) {
        const bool before = check->isChecked();
        form->PopupMenu1Popup();
        QCOMPARE(action->isChecked(), before);
        action->trigger();
        QCOMPARE(check->isChecked(), !before);
        const std::string value = check->isChecked() ? "1" : "0";
        QCOMPARE(fakeEngineTakeCalls(),
                 Calls{"Server_State(" + setting.toStdString() + "," + value + ",0)"});
    }
}

// An IPv6 box changes nothing until its server's next start or restart, which then passes it.
void ConfigPageTest::ipv6BoxesApplyAtTheNextStart() {
    auto form = startForms();
    QTest::mouseClick(form->TabSheet5->CheckBox7, Qt::LeftButton);
    QTest::mouseClick(form->TabSheet5->CheckBox6, Qt::LeftButton);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    form->N7->trigger();
    form->ToolButton5->click();
    form->ToolButton5->click();
    QCOMPARE(fakeEngineTakeCalls(),
             Calls({"Server_Command(1,3,0,0)", "Server_Close(1)", "Server_Initialize(1,25,0)",
                    "Server_Command(2,3,0,0)", "Server_Close(2)", "Server_Initialize(2,110,0)"}));
    QTest::mouseClick(form->TabSheet5->CheckBox7, Qt::LeftButton);
    form->ToolButton2->click();
    form->ToolButton2->click();
    QCOMPARE(fakeEngineTakeCalls().back(), std::string("Server_Initialize(1,25,1)"));
}

void ConfigPageTest::wholeNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("number");
    QTest::newRow("25") << "25" << true << 25;
    QTest::newRow("leading zeros") << "00110" << true << 110;
    QTest::newRow("plus sign") << "+25" << true << 25;
    QTest::newRow("negative") << "-1" << true << -1;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    QTest::newRow("out of 32 bits") << "2147483648" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign alone") << "-" << false << 0;
    QTest::newRow("leading blank") << " 25" << false << 0;
    QTest::newRow("trailing blank") << "25 " << false << 0;
    QTest::newRow("hex") << "0x19" << false << 0;
    QTest::newRow("fraction") << "2.5" << false << 0;
    QTest::newRow("full-width digits") << "２５" << false << 0;
}

void ConfigPageTest::wholeNumbers() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, number);
    const auto converted = wholeNumber(text);
    QCOMPARE(converted.has_value(), valid);
    if (valid) QCOMPARE(*converted, number);
}

void ConfigPageTest::sizeLimitAtStart_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Calls>("sizeCalls");  // between the stop and the start
    QTest::addColumn<QString>("refusal");  // the error box; empty: the restart goes ahead
    QTest::newRow("default") << "1024000" << Calls{} << "";
    QTest::newRow("smaller") << "5000" << Calls{"Server_State(1,10,5000,0)"} << "";
    QTest::newRow("no maximum") << "0" << Calls{"Server_State(1,10,0,0)"} << "";
    QTest::newRow("not a number") << "1e6" << Calls{} << "'1e6' は整数ではありません";
    QTest::newRow("negative") << "-1" << Calls{} << "'-1' は0以上の整数ではありません";
}

// The SIZE box reaches the engine at SMTP's next start, only when it differs from what the engine
// holds; a box that is no size stops the restart before anything is stopped. POP3 ignores it.
void ConfigPageTest::sizeLimitAtStart() {
    QFETCH(QString, text);
    QFETCH(Calls, sizeCalls);
    QFETCH(QString, refusal);
    auto form = startForms();
    form->TabSheet5->SmtpSizeLimit->setText(text);
    panelTest::MessageBoxWatch box;
    if (!refusal.isEmpty()) panelTest::closeNextMessageBox(box);

    form->N7->trigger();
    if (!refusal.isEmpty()) {
        QVERIFY(box.seen);
        QCOMPARE(box.text, refusal);
        QCOMPARE(fakeEngineTakeCalls(), Calls{});
    } else {
        Calls expected = {"Server_Command(1,3,0,0)", "Server_Close(1)"};
        expected.insert(expected.end(), sizeCalls.begin(), sizeCalls.end());
        expected.push_back("Server_Initialize(1,25,1)");
        QCOMPARE(fakeEngineTakeCalls(), expected);
        form->N7->trigger();
        QCOMPARE(fakeEngineTakeCalls(), Calls({"Server_Command(1,3,0,0)", "Server_Close(1)",
                                               "Server_Initialize(1,25,1)"}));
    }
    QVERIFY(!form->ToolButton2->isChecked());
    form->N9->trigger();
    QCOMPARE(fakeEngineTakeCalls(),
             Calls({"Server_Command(2,3,0,0)", "Server_Close(2)", "Server_Initialize(2,110,1)"}));
}

// 適用 hands the engine the whole text and the seed, closes the dialog and counts the rules in the
// status bar (comments and blank lines are none). The next opening shows what was applied, not
// what was typed and closed without applying.
void ConfigPageTest::faultRulesApplied() {
    auto form = startForms();
    FaultRulesDialog* dialog = openFaultRules(form.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->RulesText->toPlainText(), QString());
    const QString rules = QStringLiteral(
        "# mailbox full twice for bob\n"
        "smtp RCPT reply \"452 4.2.2 Mailbox full\" user=bob times=2\n\n"
        "  pop3 RETR drop every=3\n");
    dialog->RulesText->setPlainText(rules);
    dialog->Seed->setValue(7);

    QTest::mouseClick(dialog->ApplyButton, Qt::LeftButton);
    QCOMPARE(fakeEngineTakeCalls(), Calls({rulesCall(rules), "Server_State(0,2,7,0)"}));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(form->status(), QString("障害ルールを2件適用しました"));

    QVERIFY(openFaultRules(form.get()));
    dialog->RulesText->setPlainText("pop3 QUIT drop");
    dialog->Seed->setValue(9);
    QTest::mouseClick(dialog->CloseButton, Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QVERIFY(openFaultRules(form.get()));
    QCOMPARE(dialog->RulesText->toPlainText(), rules);
    QCOMPARE(dialog->Seed->value(), 7);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
}

void ConfigPageTest::faultRulesRefused_data() {
    QTest::addColumn<QString>("rules");
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<QString>("reason");
    const QString bad = QStringLiteral("smtp RCPT drop\nbogus RETR drop");
    QTest::newRow("engine's reason")
        << bad << Calls{rulesCall(bad)} << QString("line 2: ") + fakeEngineBadRuleReason;
    // The engine would read the text only up to the zero.
    QTest::newRow("NUL") << QString::fromUtf8("smtp RCPT drop\0\nbogus", 21) << Calls{}
                         << "NUL文字が含まれています";
}

// A refused text leaves the dialog open with the text as typed, sends no seed and keeps the
// status; the error box gives the reason.
void ConfigPageTest::faultRulesRefused() {
    QFETCH(QString, rules);
    QFETCH(Calls, calls);
    QFETCH(QString, reason);
    auto form = startForms();
    FaultRulesDialog* dialog = openFaultRules(form.get());
    QVERIFY(dialog);
    dialog->RulesText->setPlainText(rules);
    form->setStatus("before");
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box);

    QTest::mouseClick(dialog->ApplyButton, Qt::LeftButton);
    QVERIFY(box.seen);
    QCOMPARE(box.text, "障害ルールを適用できません: " + reason);
    QCOMPARE(fakeEngineTakeCalls(), calls);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->RulesText->toPlainText(), rules);
    QCOMPARE(form->status(), QString("before"));
}

// クリア hands the engine an empty text, and the dialog opens empty from then on.
void ConfigPageTest::faultRulesCleared() {
    auto form = startForms();
    FaultRulesDialog* dialog = openFaultRules(form.get());
    QVERIFY(dialog);
    dialog->RulesText->setPlainText("pop3 RETR drop");
    QTest::mouseClick(dialog->ApplyButton, Qt::LeftButton);
    fakeEngineTakeCalls();

    QVERIFY(openFaultRules(form.get()));
    QTest::mouseClick(dialog->ClearButton, Qt::LeftButton);
    QCOMPARE(fakeEngineTakeCalls(), Calls{rulesCall("")});
    QVERIFY(!dialog->isVisible());
    QCOMPARE(form->status(), QString("障害ルールをクリアしました"));
    QVERIFY(openFaultRules(form.get()));
    QCOMPARE(dialog->RulesText->toPlainText(), QString());
}

void ConfigPageTest::tlsAtStart_data() {
    QTest::addColumn<bool>("smtp");
    QTest::addColumn<int>("mode");  // the combo box's row
    QTest::addColumn<QString>("implicitPort");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("key");
    QTest::addColumn<Calls>("tlsCalls");  // between the stop and the start
    QTest::newRow("defaults") << true << 0 << ""
                              << ""
                              << "" << Calls{};
    QTest::newRow("STARTTLS (任意)") << true << 1 << ""
                                     << ""
                                     << "" << Calls{"Server_State(1,6,1,0)"};
    QTest::newRow("STARTTLS (必須) and SMTPS")
        << true << 2 << "465"
        << ""
        << "" << Calls{"Server_State(1,6,2,0)", "Server_State(1,7,465,0)"};
    QTest::newRow("POP3S alone") << false << 0 << "9950"
                                 << ""
                                 << "" << Calls{"Server_State(2,7,9950,0)"};
    QTest::newRow("STLS (必須) with the user's pair")
        << false << 2 << ""
        << "/tls/cert.pem"
        << "/tls/key.pem"
        << Calls{"Server_State(2,6,2,0)", "MailBox_State(2,5,/tls/cert.pem,null)",
                 "MailBox_State(2,6,/tls/key.pem,null)"};
}

// A restart passes the TLS boxes just before the start; with TLS in use the fingerprint is shown
// after it. The defaults pass nothing at all.
void ConfigPageTest::tlsAtStart() {
    QFETCH(bool, smtp);
    QFETCH(int, mode);
    QFETCH(QString, implicitPort);
    QFETCH(QString, certificate);
    QFETCH(QString, key);
    QFETCH(Calls, tlsCalls);
    auto form = startForms();
    TlsGroup* tls = form->TabSheet5->Tls;
    chooseTls(tls, smtp, mode, implicitPort);
    tls->CertificateFile->setText(certificate);
    tls->KeyFile->setText(key);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});

    (smtp ? form->N7 : form->N9)->trigger();
    const std::string server = smtp ? "1" : "2";
    Calls expected = {"Server_Command(" + server + ",3,0,0)", "Server_Close(" + server + ")"};
    expected.insert(expected.end(), tlsCalls.begin(), tlsCalls.end());
    expected.push_back("Server_Initialize(" + server + (smtp ? ",25,1)" : ",110,1)"));
    if (!tlsCalls.empty()) expected.push_back(fingerprintCall);
    QCOMPARE(fakeEngineTakeCalls(), expected);
    QVERIFY(!(smtp ? form->ToolButton2 : form->ToolButton5)->isChecked());
    QCOMPARE(tls->Fingerprint->toPlainText(), tlsCalls.empty() ? QString() : fingerprintShown);
}

// What the engine holds is passed only when it changes, and a change back to none is passed too.
void ConfigPageTest::tlsBackToOffIsPassed() {
    auto form = startForms();
    TlsGroup* tls = form->TabSheet5->Tls;
    chooseTls(tls, true, 1, "465");
    form->N7->trigger();
    fakeEngineTakeCalls();
    form->N7->trigger();
    QCOMPARE(fakeEngineTakeCalls(), Calls({"Server_Command(1,3,0,0)", "Server_Close(1)",
                                           "Server_Initialize(1,25,1)", fingerprintCall}));
    chooseTls(tls, true, 0, "");
    form->N7->trigger();
    QCOMPARE(fakeEngineTakeCalls(),
             Calls({"Server_Command(1,3,0,0)", "Server_Close(1)", "Server_State(1,6,0,0)",
                    "Server_State(1,7,0,0)", "Server_Initialize(1,25,1)", fingerprintCall}));
}

void ConfigPageTest::tlsPortNotANumber_data() {
    QTest::addColumn<bool>("smtp");
    QTest::addColumn<bool>("restart");  // else a start from stopped
    QTest::addColumn<QString>("text");
    QTest::newRow("SMTPS restart") << true << true << "abc";
    QTest::newRow("SMTPS start") << true << false << "+";
    QTest::newRow("POP3S restart") << false << true << " 995";
    QTest::newRow("POP3S start") << false << false << "99999999999";
}

// Refused as the server's own port box is: the error box names the text, nothing reaches the
// engine, and the server stays as it was.
void ConfigPageTest::tlsPortNotANumber() {
    QFETCH(bool, smtp);
    QFETCH(bool, restart);
    QFETCH(QString, text);
    auto form = startForms();
    QToolButton* toggle = smtp ? form->ToolButton2 : form->ToolButton5;
    if (!restart) toggle->click();  // stopped
    chooseTls(form->TabSheet5->Tls, smtp, 1, text);
    fakeEngineTakeCalls();
    form->setStatus("before");

    panelTest::MessageBoxWatch box;
    panelTest::closeNextMessageBox(box);
    if (restart)
        (smtp ? form->N7 : form->N9)->trigger();
    else
        toggle->click();
    QVERIFY(box.seen);
    QCOMPARE(box.text, QString("'%1' は整数ではありません").arg(text));
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(form->status(), QString("before"));
    QCOMPARE(toggle->isChecked(), !restart);
}

void ConfigPageTest::failedTlsStarts_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("implicitPort");
    QTest::addColumn<QString>("pairFault");  // empty: the pair is usable
    QTest::addColumn<bool>("engineAsked");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("fingerprint");
    const QString failed = QStringLiteral("SMTPサーバーを起動できません。");
    QTest::newRow("unusable pair")
        << "2525" << 1 << ""
        << "cert.pem: no PEM certificate in it" << true << failed + "証明書を使用できません"
        << "証明書を使用できません: cert.pem: no PEM certificate in it";
    QTest::newRow("unusable pair, SMTPS only")
        << "2525" << 0 << "4650"
        << "key.pem: cannot read" << true << failed + "証明書を使用できません"
        << "証明書を使用できません: key.pem: cannot read";
    QTest::newRow("port in use beside SMTPS")
        << "2626" << 0 << "4650"
        << "" << true << failed + "ポート2626または4650は使用中です" << fingerprintShown;
    // The engine would keep its last port and start without this one.
    QTest::newRow("SMTPS port 0") << "2525" << 1 << "0"
                                  << "" << false << failed + "ポート0は範囲外です"
                                  << "";
    QTest::newRow("SMTPS port out of range") << "2525" << 0 << "65536"
                                             << "" << false << failed + "ポート65536は範囲外です"
                                             << "";
}

// Each leaves the server stopped, with the reason in the status bar; a pair the engine cannot use
// shows why in place of the fingerprint.
void ConfigPageTest::failedTlsStarts() {
    QFETCH(QString, port);
    QFETCH(int, mode);
    QFETCH(QString, implicitPort);
    QFETCH(QString, pairFault);
    QFETCH(bool, engineAsked);
    QFETCH(QString, status);
    QFETCH(QString, fingerprint);
    auto form = startForms();
    form->ToolButton2->click();  // stopped
    form->TabSheet5->Edit1->setText(port);
    chooseTls(form->TabSheet5->Tls, true, mode, implicitPort);
    fakeEngineTakeCalls();
    fakeEngineRefusePort(2626);
    if (!pairFault.isEmpty()) fakeEngineRefuseTlsPair(pairFault.toUtf8().constData());

    form->ToolButton2->click();
    QVERIFY(form->ToolButton2->isChecked());
    QCOMPARE(form->status(), status);
    QCOMPARE(form->TabSheet5->Tls->Fingerprint->toPlainText(), fingerprint);
    const Calls calls = fakeEngineTakeCalls();
    const bool started = std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("Server_Initialize(1,", 0) == 0;
    });
    QCOMPARE(started, engineAsked);
}

// The fingerprint call would make the engine's own pair in the user's data folder: nothing asks
// for it until the operator does. From then on a changed file shows it anew.
void ConfigPageTest::fingerprintOnlyWhenAskedOrInUse() {
    fakeEngineReset();
    auto form = createForms();
    form->PageControl1->setCurrentIndex(TForm1::configPage);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    TlsGroup* tls = form->TabSheet5->Tls;
    QTest::keyClicks(tls->CertificateFile, "/c.pem");
    QTest::keyClick(tls->CertificateFile, Qt::Key_Return);
    for (const std::string& call : fakeEngineTakeCalls()) QVERIFY2(!touchesTls(call), call.c_str());

    QTest::mouseClick(tls->FingerprintShow, Qt::LeftButton);
    QCOMPARE(fakeEngineTakeCalls(), Calls({"MailBox_State(2,5,/c.pem,null)",
                                           "MailBox_State(2,6,,null)", fingerprintCall}));
    QCOMPARE(tls->Fingerprint->toPlainText(), fingerprintShown);
    QTest::keyClicks(tls->KeyFile, "/k.pem");
    QTest::keyClick(tls->KeyFile, Qt::Key_Return);
    QCOMPARE(fakeEngineTakeCalls(), Calls({"MailBox_State(2,5,/c.pem,null)",
                                           "MailBox_State(2,6,/k.pem,null)", fingerprintCall}));

    // A copy is the fingerprint as the engine gave it, on one line.
    tls->Fingerprint->selectAll();
    tls->Fingerprint->copy();
    QCOMPARE(QApplication::clipboard()->text(), QString(fakeEngineFingerprint));
}

void ConfigPageTest::certificateExport_data() {
    QTest::addColumn<QString>("pairFault");
    QTest::newRow("saved") << "";
    QTest::newRow("unusable pair") << "cert.pem: no PEM certificate in it";
}

// The save dialog proposes marrowin.pem; the engine writes the file, or its reason is shown.
void ConfigPageTest::certificateExport() {
    QFETCH(QString, pairFault);
    auto form = startForms();
    if (!pairFault.isEmpty()) fakeEngineRefuseTlsPair(pairFault.toUtf8().constData());
    QTemporaryDir folder;
    const QString path = folder.filePath("client.pem");
    QString proposed;
    panelTest::onNextModal<QFileDialog>([&proposed, path](QFileDialog* dialog) {
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        proposed = nameBox->text();
        nameBox->setText(path);
        static_cast<QDialog*>(dialog)->accept();
    });
    panelTest::BoxSeen box;
    if (!pairFault.isEmpty()) panelTest::answerNextBox(box);
    form->setStatus("before");

    QTest::mouseClick(form->TabSheet5->Tls->CertificateSave, Qt::LeftButton);
    QCOMPARE(proposed, QString("marrowin.pem"));
    const Calls calls = fakeEngineTakeCalls();
    QCOMPARE(calls.back(), "MailBox_State(2,8," + path.toStdString() + ",buffer)");
    if (pairFault.isEmpty()) {
        QCOMPARE(form->status(), QString("証明書を保存しました"));
        QCOMPARE(form->TabSheet5->Tls->Fingerprint->toPlainText(), fingerprintShown);
        return;
    }
    QVERIFY(box.seen);
    QCOMPARE(box.text, "証明書を保存できません: " + pairFault);
    QCOMPARE(form->status(), QString("before"));
}

QTEST_MAIN(ConfigPageTest)
#include "config_page_test.moc"

// The Config page against a recording engine: each box's engine call, the IPv6 boxes, the mirror
// items of the log menu and the whole-number rule of the port boxes.
// labels: panel
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "panel/config_page.h"
#include "panel/main_window.h"
#include "tests/panel/fake_engine.h"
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

QTEST_MAIN(ConfigPageTest)
#include "config_page_test.moc"

// The main window against a recording engine: the calls at start and shutdown, the tool bar, the
// log pop-up menu, log clearing and a port box that is not a number.
// labels: panel
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <csignal>

#include "panel/config_page.h"
#include "panel/log_view.h"
#include "panel/mail_page.h"
#include "panel/main_window.h"
#include "panel/new_account_dialog.h"
#include "panel/quit_signals.h"
#include "panel/tool_pictures.h"
#include "tests/panel/fake_engine.h"
#include "tests/panel/panel_test_support.h"

using Calls = std::vector<std::string>;
Q_DECLARE_METATYPE(Calls)

namespace {

std::string call(const char* name, std::initializer_list<int> args) {
    std::string text = std::string(name) + "(";
    const char* separator = "";
    for (int arg : args) {
        text += separator + std::to_string(arg);
        separator = ",";
    }
    return text + ")";
}

bool showsPicture(const QToolButton* button, int slot) {
    return button->icon().cacheKey() == toolPictures::icon(slot).cacheKey();
}

const Calls shutdownCalls = {"Server_Command(2,3,0,0)", "Server_Command(1,3,0,0)",
                             "Server_Close(2)", "Server_Close(1)"};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init() { fakeEngineReset(); }
    void startCallsAndWindows();
    void versionPanel_data();
    void versionPanel();
    void everyWayOfClosingShutsDown_data();
    void everyWayOfClosingShutsDown();
    void toggles_data();
    void toggles();
    void statusButtons();
    void serverStartsWithThePortThenInTheBox();
    void restart_data();
    void restart();
    void failedStartShownAsStopped_data();
    void failedStartShownAsStopped();
    void portNotANumber_data();
    void portNotANumber();
    void logClear_data();
    void logClear();
    void menuState_data();
    void menuState();
    void windowSizing();
    void windowFontIsAJapaneseGothic();

  private:
    std::unique_ptr<TForm1> startForms() {
        auto form = createForms();
        fakeEngineReset();
        return form;
    }
};

void MainWindowTest::initTestCase() {
    QApplication::setApplicationName(QStringLiteral("Marrowin"));
}

void MainWindowTest::startCallsAndWindows() {
    auto form = createForms();
    const Calls expected = {
        call("Server_Log", {2, 2, form->Memo3->textWindow(), 0}),
        call("Server_Log", {1, 2, form->Memo2->textWindow(), 0}),
        call("Server_Log", {0, 2, form->Memo1->textWindow(), 0}),
        "Server_Initialize(2,110,1)",
        "Server_Initialize(1,25,1)",
        "Server_State(1,1,1,0)",
        "Server_State(1,5,1,0)",
        "Server_Version()",
        "MailBox_State(2,1,admin,vorpa)",
    };
    QCOMPARE(fakeEngineTakeCalls(), expected);
    QCOMPARE(form->versionText(), QString("Ver 1.41"));
    QCOMPARE(form->windowTitle(), QString("Qelt KestreVane Marrowin"));
    QCOMPARE(form->size(), QSize(500, 450));

    QStringList captions;
    for (int i = 0; i < form->PageControl1->count(); ++i)
        captions << form->PageControl1->tabText(i);
    QCOMPARE(captions, QStringList({"MAIN", "SMTP", "POP3", "MAIL", "Config", "Account", "Color"}));
    QCOMPARE(form->PageControl1->currentIndex(), 0);

    // The three views have distinct windows; the dialogs exist, hidden, in the order created.
    QSet<int32_t> windows{form->Memo1->textWindow(), form->Memo2->textWindow(),
                          form->Memo3->textWindow()};
    QCOMPARE(windows.size(), 3);
    QStringList dialogs;
    for (QObject* child : form->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && widget->isWindow()) {
            QVERIFY(!widget->isVisible());
            dialogs << widget->objectName();
        }
    }
    dialogs.removeAll(QString("PopupMenu1"));
    QCOMPARE(dialogs, QStringList({"TForm2", "TForm3", "TForm4", "TForm5", "FaultRulesDialog"}));
}

void MainWindowTest::versionPanel_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1410") << 1410 << "Ver 1.41";
    QTest::newRow("1400") << 1400 << "Ver 1.4";
    QTest::newRow("2000") << 2000 << "Ver 2";
    QTest::newRow("1234") << 1234 << "Ver 1.234";
}

void MainWindowTest::versionPanel() {
    QFETCH(int, version);
    QFETCH(QString, shown);
    fakeEngineSetVersion(version);
    auto form = createForms();
    QCOMPARE(form->versionText(), shown);
}

void MainWindowTest::everyWayOfClosingShutsDown_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("exit button") << "ToolButton10";
    QTest::newRow("menu item 終了") << "N2";
    QTest::newRow("window frame") << "frame";
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("SIGINT") << "SIGINT";
}

// Closing ends the event loop, even with a dialog open; destroying the window stops the servers.
void MainWindowTest::everyWayOfClosingShutsDown() {
    QFETCH(QString, way);
    auto form = startForms();
    closeOnQuitSignals(form.get());
    form->show();
    form->Form4->show();
    const int exitCode = panelTest::runEventLoop([&] {
        if (way == "ToolButton10") form->ToolButton10->click();
        if (way == "N2") form->N2->trigger();
        if (way == "frame") form->close();
        if (way == "SIGTERM") raise(SIGTERM);
        if (way == "SIGINT") raise(SIGINT);
    });
    QCOMPARE(exitCode, 0);
    QVERIFY(!form->isVisible());
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    form.reset();
    QCOMPARE(fakeEngineTakeCalls(), shutdownCalls);
}

void MainWindowTest::toggles_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("server");
    QTest::addColumn<QStringList>("pressedTexts");  // tip, status
    QTest::addColumn<QStringList>("releasedTexts");
    QTest::addColumn<QList<int>>("pictures");  // at start, pressed, released again
    QTest::addColumn<Calls>("pressedCalls");   // Server_Log window written as -1
    QTest::addColumn<Calls>("releasedCalls");
    using namespace toolPictures;
    QTest::newRow("MainLog") << "ToolButton1" << 0
                             << QStringList{"ログを再開します", "ログを停止しました"}
                             << QStringList{"ログを停止します", "ログを再開しました"}
                             << QList<int>{logToView, logStopped, serverRunning}
                             << Calls{"Server_Log(0,1,-1,0)"} << Calls{"Server_Log(0,2,-1,0)"};
    QTest::newRow("SMTP") << "ToolButton2" << 1
                          << QStringList{"SMTPを起動します", "SMTPサーバーを終了しました"}
                          << QStringList{"SMTPを終了します", "SMTPサーバーを起動しました"}
                          << QList<int>{serverRunning, serverStopped, serverRunning}
                          << Calls{"Server_Command(1,3,0,0)", "Server_Close(1)"}
                          << Calls{"Server_Initialize(1,25,1)"};
    QTest::newRow("SMTP_Log") << "ToolButton4" << 1
                              << QStringList{"SMTPログを表示します", "SMTPログをファイルにします"}
                              << QStringList{"SMTPログをファイルにします", "SMTPログを表示します"}
                              << QList<int>{logToView, logToFile, logToView}
                              << Calls{"Server_Log(1,1,-1,0)"} << Calls{"Server_Log(1,2,-1,0)"};
    QTest::newRow("POP3") << "ToolButton5" << 2
                          << QStringList{"POP3を起動します", "POP3サーバーを終了しました"}
                          << QStringList{"POP3を終了します", "POP3サーバーを起動しました"}
                          << QList<int>{serverRunning, serverStopped, serverRunning}
                          << Calls{"Server_Command(2,3,0,0)", "Server_Close(2)"}
                          << Calls{"Server_Initialize(2,110,1)"};
    QTest::newRow("POP3_Log") << "ToolButton7" << 2
                              << QStringList{"POP3ログを表示します", "POP3ログをファイルにします"}
                              << QStringList{"POP3ログをファイルにします", "POP3ログを表示します"}
                              << QList<int>{logToView, logToFile, logToView}
                              << Calls{"Server_Log(2,1,-1,0)"} << Calls{"Server_Log(2,2,-1,0)"};
}

void MainWindowTest::toggles() {
    QFETCH(QString, button);
    QFETCH(int, server);
    QFETCH(QStringList, pressedTexts);
    QFETCH(QStringList, releasedTexts);
    QFETCH(QList<int>, pictures);
    QFETCH(Calls, pressedCalls);
    QFETCH(Calls, releasedCalls);
    auto form = startForms();
    auto* toggle = form->findChild<QToolButton*>(button);
    QVERIFY(toggle && toggle->isCheckable());
    LogView* views[] = {form->Memo1, form->Memo2, form->Memo3};
    const std::string window = std::to_string(views[server]->textWindow());
    auto withWindow = [&](Calls calls) {
        for (auto& text : calls)
            if (const auto at = text.find("-1"); at != std::string::npos)
                text.replace(at, 2, window);
        return calls;
    };
    QVERIFY(showsPicture(toggle, pictures[0]));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(toggle->isChecked());
    QCOMPARE(fakeEngineTakeCalls(), withWindow(pressedCalls));
    QCOMPARE(toggle->toolTip(), pressedTexts[0]);
    QCOMPARE(form->status(), pressedTexts[1]);
    QVERIFY(showsPicture(toggle, pictures[1]));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!toggle->isChecked());
    QCOMPARE(fakeEngineTakeCalls(), withWindow(releasedCalls));
    QCOMPARE(toggle->toolTip(), releasedTexts[0]);
    QCOMPARE(form->status(), releasedTexts[1]);
    QVERIFY(showsPicture(toggle, pictures[2]));
}

void MainWindowTest::statusButtons() {
    auto form = startForms();
    form->ToolButton3->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{"Server_Command(1,5,0,0)"});
    QCOMPARE(form->status(), QString("SMTPサーバー状態表示"));
    form->ToolButton6->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{"Server_Command(2,5,0,0)"});
    QCOMPARE(form->status(), QString("POP3サーバー状態表示"));
    QVERIFY(!form->ToolButton3->isCheckable() && !form->ToolButton6->isCheckable());
}

// A changed port box does nothing to a running server; the next start uses it.
void MainWindowTest::serverStartsWithThePortThenInTheBox() {
    auto form = startForms();
    form->TabSheet5->Edit1->setText("2525");
    form->TabSheet5->Edit2->setText("1110");
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    form->ToolButton2->click();
    form->ToolButton2->click();
    form->ToolButton5->click();
    form->ToolButton5->click();
    QCOMPARE(fakeEngineTakeCalls(),
             Calls({"Server_Command(1,3,0,0)", "Server_Close(1)", "Server_Initialize(1,2525,1)",
                    "Server_Command(2,3,0,0)", "Server_Close(2)", "Server_Initialize(2,1110,1)"}));
}

void MainWindowTest::restart_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("stoppedBefore");
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<QString>("status");
    const Calls smtp = {"Server_Command(1,3,0,0)", "Server_Close(1)", "Server_Initialize(1,25,1)"};
    const Calls pop3 = {"Server_Command(2,3,0,0)", "Server_Close(2)", "Server_Initialize(2,110,1)"};
    QTest::newRow("SMTP running") << "N7" << false << smtp << "SMTPサーバーを再起動しました";
    QTest::newRow("SMTP stopped") << "N7" << true << smtp << "SMTPサーバーを再起動しました";
    QTest::newRow("POP3 running") << "N9" << false << pop3 << "POP3サーバーを再起動しました";
    QTest::newRow("POP3 stopped") << "N9" << true << pop3 << "POP3サーバーを再起動しました";
}

// Restart works from either state and leaves the server's toggle released.
void MainWindowTest::restart() {
    QFETCH(QString, item);
    QFETCH(bool, stoppedBefore);
    QFETCH(Calls, calls);
    QFETCH(QString, status);
    auto form = startForms();
    const bool smtp = item == "N7";
    QToolButton* toggle = smtp ? form->ToolButton2 : form->ToolButton5;
    if (stoppedBefore) toggle->click();
    fakeEngineTakeCalls();

    form->findChild<QAction*>(item)->trigger();
    QCOMPARE(fakeEngineTakeCalls(), calls);
    QCOMPARE(form->status(), status);
    QVERIFY(!toggle->isChecked());
    QVERIFY(showsPicture(toggle, toolPictures::serverRunning));
    QCOMPARE(toggle->toolTip(), QString(smtp ? "SMTPを終了します" : "POP3を終了します"));
    form->PopupMenu1Popup();
    QCOMPARE((smtp ? form->N8 : form->N10)->text(), QString("起動中"));
}

void MainWindowTest::failedStartShownAsStopped_data() {
    QTest::addColumn<QString>("how");  // program start, toggle or restart
    QTest::addColumn<bool>("smtp");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("status");
    // Root (as tests often run) may open any port: then the port can only have been in use.
    const QString low = geteuid() == 0 ? "は使用中です" : "には特権が必要です";
    QTest::newRow("program start, SMTP on 25") << "start" << true << "25"
                                               << "SMTPサーバーを起動できません。ポート25" + low;
    QTest::newRow("program start, POP3 on 110") << "start" << false << "110"
                                                << "POP3サーバーを起動できません。ポート110" + low;
    QTest::newRow("SMTP toggle, port taken")
        << "toggle" << true << "2525"
        << "SMTPサーバーを起動できません。ポート2525は使用中です";
    QTest::newRow("POP3 restart, port taken")
        << "restart" << false << "1110"
        << "POP3サーバーを起動できません。ポート1110は使用中です";
    QTest::newRow("SMTP restart, out of range")
        << "restart" << true << "70000"
        << "SMTPサーバーを起動できません。ポート70000は範囲外です";
}

// A port the engine could not open leaves the server stopped: its toggle pressed with the stopped
// picture, the menu saying "停止中", the status saying why; the next click starts it again.
void MainWindowTest::failedStartShownAsStopped() {
    QFETCH(QString, how);
    QFETCH(bool, smtp);
    QFETCH(QString, port);
    QFETCH(QString, status);
    fakeEngineRefusePort(port.toInt());
    auto form = createForms();
    QToolButton* toggle = smtp ? form->ToolButton2 : form->ToolButton5;
    QLineEdit* portBox = smtp ? form->TabSheet5->Edit1 : form->TabSheet5->Edit2;
    if (how == "toggle") {
        toggle->click();  // stopped
        portBox->setText(port);
        toggle->click();
    } else if (how == "restart") {
        portBox->setText(port);
        (smtp ? form->N7 : form->N9)->trigger();
    }
    QVERIFY(toggle->isChecked());
    QVERIFY(showsPicture(toggle, toolPictures::serverStopped));
    QCOMPARE(toggle->toolTip(), QString(smtp ? "SMTPを起動します" : "POP3を起動します"));
    QCOMPARE(form->status(), status);
    form->PopupMenu1Popup();
    QCOMPARE((smtp ? form->N8 : form->N10)->text(), QString("停止中"));
    QCOMPARE((smtp ? form->N10 : form->N8)->text(), QString("起動中"));

    // Once the port opens, a click on the toggle starts the server as usual.
    fakeEngineReset();
    portBox->setText("2626");
    toggle->click();
    const std::string code = smtp ? "1" : "2";
    QCOMPARE(fakeEngineTakeCalls(), Calls{"Server_Initialize(" + code + ",2626,1)"});
    QVERIFY(!toggle->isChecked());
    QVERIFY(showsPicture(toggle, toolPictures::serverRunning));
    QCOMPARE(form->status(),
             QString(smtp ? "SMTPサーバーを起動しました" : "POP3サーバーを起動しました"));
}

void MainWindowTest::portNotANumber_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    QTest::newRow("SMTP start") << "ToolButton2"
                                << "abc";
    QTest::newRow("POP3 start") << "ToolButton5"
                                << " 110";
    QTest::newRow("SMTP restart") << "N7"
                                  << "";
    QTest::newRow("POP3 restart") << "N9"
                                  << "99999999999";
}

// The error box names the text; nothing reaches the engine, and the server stays as it was.
void MainWindowTest::portNotANumber() {
    QFETCH(QString, action);
    QFETCH(QString, text);
    auto form = startForms();
    const bool smtp = action == "ToolButton2" || action == "N7";
    QToolButton* toggle = smtp ? form->ToolButton2 : form->ToolButton5;
    const bool isToggle = action.startsWith("ToolButton");
    if (isToggle) toggle->click();  // stop it first
    fakeEngineTakeCalls();
    form->setStatus("before");
    (smtp ? form->TabSheet5->Edit1 : form->TabSheet5->Edit2)->setText(text);

    panelTest::MessageBoxWatch box;
    panelTest::closeNextMessageBox(box);
    if (isToggle)
        toggle->click();
    else
        form->findChild<QAction*>(action)->trigger();
    QVERIFY(box.seen);
    QCOMPARE(box.text, QString("'%1' は整数ではありません").arg(text));
    QCOMPARE(box.title, QString("Marrowin"));
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(form->status(), QString("before"));
    QCOMPARE(toggle->isChecked(), isToggle);
    QVERIFY(
        showsPicture(toggle, isToggle ? toolPictures::serverStopped : toolPictures::serverRunning));
}

void MainWindowTest::logClear_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("status");
    QTest::newRow("MAIN") << 0 << "ログを消去しました";
    QTest::newRow("SMTP") << 1 << "SMTPログを消去しました";
    QTest::newRow("POP3") << 2 << "POP3ログを消去しました";
    QTest::newRow("MAIL") << 3 << "消去しました";
    QTest::newRow("Config") << 4 << "";
    QTest::newRow("Account") << 5 << "";
    QTest::newRow("Color") << 6 << "";
}

// Only the active page's view is emptied, and it gets the keyboard back from the button; pages
// without a log keep views and status as they were.
void MainWindowTest::logClear() {
    QFETCH(int, page);
    QFETCH(QString, status);
    auto form = startForms();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QPlainTextEdit* views[] = {form->Memo1, form->Memo2, form->Memo3, form->TabSheet4->Memo4};
    for (const bool byMenu : {false, true}) {
        for (auto* view : views) view->setPlainText("text");
        form->setStatus("before");
        form->PageControl1->setCurrentIndex(page);
        if (byMenu)
            form->N1->trigger();
        else
            QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(views[i]->toPlainText(), QString(i == page ? "" : "text"));
        QCOMPARE(form->status(), status.isEmpty() ? QString("before") : status);
        if (page < 4) QCOMPARE(QApplication::focusWidget(), views[page]);
    }
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
}

void MainWindowTest::menuState_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("clearEnabled");
    for (int page = 0; page < 7; ++page) QTest::addRow("page %d", page) << page << (page != 4);
}

// The menu reads the toggles and the page each time it opens.
void MainWindowTest::menuState() {
    QFETCH(int, page);
    QFETCH(bool, clearEnabled);
    auto form = startForms();
    form->show();
    form->PageControl1->setCurrentIndex(page);
    auto open = [&] {
        form->PopupMenu1->popup(form->mapToGlobal(QPoint(50, 80)));
        QVERIFY(QTest::qWaitForWindowExposed(form->PopupMenu1));
        form->PopupMenu1->hide();
    };
    open();
    QCOMPARE(form->N1->isEnabled(), clearEnabled);
    QCOMPARE(form->N8->text(), QString("起動中"));
    QCOMPARE(form->N10->text(), QString("起動中"));
    QVERIFY(!form->N8->isEnabled() && !form->N10->isEnabled());

    form->ToolButton2->click();
    open();
    QCOMPARE(form->N8->text(), QString("停止中"));
    QCOMPARE(form->N10->text(), QString("起動中"));
    form->ToolButton5->click();
    form->ToolButton2->click();
    open();
    QCOMPARE(form->N8->text(), QString("起動中"));
    QCOMPARE(form->N10->text(), QString("停止中"));
}

void MainWindowTest::windowSizing() {
    auto form = startForms();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    form->resize(300, 100);
    QCOMPARE(form->size(), QSize(500, 250));
    form->resize(720, 480);
    QTRY_COMPARE(form->width(), 720);
    QCOMPARE(form->BitBtn1->geometry(), QRect(720 - 86, 0, 81, 24));
}

// The design font is not on Debian; its stand-in must be a Japanese gothic that Debian ships.
void MainWindowTest::windowFontIsAJapaneseGothic() {
    auto form = startForms();
    const QFontInfo font(form->Memo1->font());
    QVERIFY2(QStringList({"IPAPGothic", "Noto Sans CJK JP"}).contains(font.family()),
             qPrintable(font.family()));
    QCOMPARE(font.pixelSize(), 12);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

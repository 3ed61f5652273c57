// The main window: seven pages, the live logs, the main tool bar and the log pop-up menu. It starts
// both servers when it is created and shuts the engine down when it is destroyed.
#pragma once

#include <QMainWindow>
#include <memory>

#include "marrowin/engine_client.h"

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class AccountNameList;
class AccountPage;
class ColorPage;
class ConfigPage;
class FaultRulesDialog;
class LogView;
class MailPage;
class MainStatusBar;
class ServerControls;
class TForm2;
class TForm3;
class TForm4;
class TForm5;

// The port boxes' texts at start. The program always uses the defaults; tests that run the real
// engine start it on free ports instead.
struct StartPorts {
    QString smtp = QStringLiteral("25");
    QString pop3 = QStringLiteral("110");
};

class TForm1 : public QMainWindow {
    Q_OBJECT
  public:
    explicit TForm1(const StartPorts& ports = {});
    ~TForm1() override;

    // Creates the dialogs TForm2 to TForm5 and the fault rules dialog, in this order, hidden, and
    // connects them to the pages.
    void createDialogs();

    // Panel 1 of the status bar: the outcome of the operator's last action.
    void setStatus(const QString& text);
    QString status() const;
    QString versionText() const;

    // Page indexes of PageControl1.
    enum Page { mainPage, smtpPage, pop3Page, mailPage, configPage, accountPage, colorPage };

    QTabWidget* PageControl1;
    QWidget* TabSheet1;  // MAIN: ToolBar1 above Memo1
    QWidget* TabSheet2;  // SMTP: Memo2
    QWidget* TabSheet3;  // POP3: Memo3
    MailPage* TabSheet4;
    ConfigPage* TabSheet5;
    AccountPage* TabSheet6;
    ColorPage* TabSheet7;

    QToolBar* ToolBar1;
    QToolButton* ToolButton1;   // MainLog
    QToolButton* ToolButton2;   // SMTP
    QToolButton* ToolButton3;   // SMTP_Cont
    QToolButton* ToolButton4;   // SMTP_Log
    QToolButton* ToolButton5;   // POP3
    QToolButton* ToolButton6;   // POP3_Cont
    QToolButton* ToolButton7;   // POP3_Log
    QToolButton* ToolButton10;  // exit

    LogView* Memo1;  // MAIN
    LogView* Memo2;  // SMTP
    LogView* Memo3;  // POP3

    QPushButton* BitBtn1;
    MainStatusBar* StatusBar1;

    QMenu* PopupMenu1;
    QAction* N1;  // ログ消去
    QAction* N3;
    QMenu* SMTP1;
    QAction* N8;  // SMTP state
    QAction* N18;
    QAction* N7;  // SMTP restart
    QMenu* N11;   // SMTP settings
    QAction* N12;
    QAction* N14;
    QAction* N13;
    QAction* N17;
    QMenu* POP31;
    QAction* N10;  // POP3 state
    QAction* N19;
    QAction* N9;  // POP3 restart
    QMenu* N15;   // POP3 settings
    QAction* N20;
    QAction* N16;
    QAction* N4;
    QAction* N2;  // 終了

    TForm2* Form2 = nullptr;
    TForm3* Form3 = nullptr;
    TForm4* Form4 = nullptr;
    TForm5* Form5 = nullptr;
    FaultRulesDialog* FaultRules = nullptr;

  public slots:
    void ToolButton1Click();
    void ToolButton2Click();
    void ToolButton3Click();
    void ToolButton4Click();
    void ToolButton5Click();
    void ToolButton6Click();
    void ToolButton7Click();
    void ToolButton10Click();
    void BitBtn1Click();
    void PopupMenu1Popup();
    void N1Click();
    void N2Click();
    void N7Click();
    void N9Click();
    void N12Click();
    void N13Click();
    void N14Click();
    void N16Click();
    void N17Click();
    void N20Click();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void FormCreate();
    void FormDestroy();
    void FormResize();

    // What the constructor builds, in its order; createPages calls the page builders after it.
    void setUpWindow();
    void createLogMenu();
    void createPages(const StartPorts& ports);
    void createMainPage();
    void createToolBar();
    void createLogPage(QWidget*& sheet, LogView*& view, const char* sheetName, const char* viewName,
                       const QColor& textColor);
    void createWorkPages(const StartPorts& ports);
    void addTabs();
    void createClearButton();
    void createStatusBar();
    void createServerControls();
    QToolButton* addToolButton(const char* name, int picture, const QString& tip, bool toggle,
                               void (TForm1::*handler)());

    void connectDialogs();  // by createDialogs, once the dialogs exist
    void clearLog();

    marrowin::EngineClient engine_;
    AccountNameList* accountNames_;  // kept by the Account page, offered by the MAIL dialogs
    ServerControls* smtp_;
    ServerControls* pop3_;
};

// Program start: the main window, then the dialogs.
std::unique_ptr<TForm1> createForms(const StartPorts& ports = {});

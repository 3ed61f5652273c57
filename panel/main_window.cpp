#include "panel/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "panel/account_name_list.h"
#include "panel/account_page.h"
#include "panel/color_page.h"
#include "panel/config_page.h"
#include "panel/empty_mailbox_dialog.h"
#include "panel/fault_rules_dialog.h"
#include "panel/log_view.h"
#include "panel/look.h"
#include "panel/mail_page.h"
#include "panel/main_status_bar.h"
#include "panel/menu_drawing.h"
#include "panel/new_account_dialog.h"
#include "panel/send_dialog.h"
#include "panel/server_controls.h"
#include "panel/show_mail_dialog.h"
#include "panel/text_window_adapter.h"
#include "panel/tls_group.h"
#include "panel/tool_pictures.h"

using marrowin::Server;
using marrowin::Switch;

namespace {

// Flips a Config box as the operator's click would, engine call included.
void mirrorClick(QCheckBox* box, ConfigPage* page, void (ConfigPage::*handler)()) {
    box->setChecked(!box->isChecked());
    (page->*handler)();
}

QWidget* scrolling(QWidget* page) {
    auto* area = new QScrollArea;
    area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);  // as large as the tab allows, never below its minimum
    area->setWidget(page);
    return area;
}

QAction* addNamedSeparator(QMenu* menu, const char* name) {
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

}  // namespace

TForm1::TForm1(const StartPorts& ports) {
    setUpWindow();
    accountNames_ = new AccountNameList(this);
    createLogMenu();
    createPages(ports);
    createClearButton();
    createStatusBar();
    createServerControls();
    setMinimumSize(500, 250);
    FormCreate();
}

TForm1::~TForm1() {
    FormDestroy();
}

void TForm1::FormCreate() {
    engine_.attachLog(Server::Pop3, Memo3->textWindow());
    engine_.attachLog(Server::Smtp, Memo2->textWindow());
    engine_.attachLog(Server::System, Memo1->textWindow());
    // The boxes hold their start texts, which are whole numbers.
    for (ServerControls* server : {pop3_, smtp_})
        if (const auto choice = server->chosenStart()) server->start(*choice, {});
    engine_.setSwitch(Switch::SmtpAuthRequired, true);
    engine_.setSwitch(Switch::SmtpPopBeforeSmtp, true);
    StatusBar1->showVersion(engine_.version());
    resize(500, 450);
    TabSheet6->addDefaultAccount();
}

// Both servers are asked to stop before either is waited for.
void TForm1::FormDestroy() {
    engine_.shutDown();
}

void TForm1::setUpWindow() {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("Qelt KestreVane Marrowin"));
    setFont(look::windowFont());
    QPalette colors = palette();
    colors.setColor(QPalette::Window, look::gray);
    setPalette(colors);
    setWindowOpacity(1.0);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    setCentralWidget(PageControl1);
}

void TForm1::createPages(const StartPorts& ports) {
    createMainPage();
    createLogPage(TabSheet2, Memo2, "TabSheet2", "Memo2", look::skyBlue);
    createLogPage(TabSheet3, Memo3, "TabSheet3", "Memo3", look::paleGreen);
    createWorkPages(ports);
    addTabs();
    PageControl1->setCurrentIndex(mainPage);
    menuDrawing::applyToMenusOf(this);  // the pop-up menus of every page exist by now
}

void TForm1::createMainPage() {
    TabSheet1 = new QWidget(PageControl1);
    createToolBar();
    Memo1 = new LogView(QStringLiteral("Memo1"), look::silver, PopupMenu1, TabSheet1);
    auto* layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Memo1);
}

void TForm1::createToolBar() {
    ToolBar1 = new QToolBar(TabSheet1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(41);
    ToolBar1->setIconSize(QSize(32, 32));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    using namespace toolPictures;
    ToolButton1 = addToolButton("ToolButton1", logToView, QStringLiteral("MAINログを停止します"),
                                true, &TForm1::ToolButton1Click);
    ToolBar1->addSeparator();
    ToolButton2 = addToolButton("ToolButton2", serverRunning, QStringLiteral("SMTPを終了します"),
                                true, &TForm1::ToolButton2Click);
    ToolButton3 =
        addToolButton("ToolButton3", serverStatus, QStringLiteral("SMTPのステータスを表示します"),
                      false, &TForm1::ToolButton3Click);
    ToolButton4 =
        addToolButton("ToolButton4", logToView, QStringLiteral("SMTPログをファイルにします"), true,
                      &TForm1::ToolButton4Click);
    ToolBar1->addSeparator();
    ToolButton5 = addToolButton("ToolButton5", serverRunning, QStringLiteral("POP3を終了します"),
                                true, &TForm1::ToolButton5Click);
    ToolButton6 =
        addToolButton("ToolButton6", serverStatus, QStringLiteral("POP3のステータスを表示します"),
                      false, &TForm1::ToolButton6Click);
    ToolButton7 =
        addToolButton("ToolButton7", logToView, QStringLiteral("POP3ログをファイルにします"), true,
                      &TForm1::ToolButton7Click);
    ToolBar1->addSeparator();
    ToolButton10 = addToolButton("ToolButton10", exitProgram, QStringLiteral("終了します"), false,
                                 &TForm1::ToolButton10Click);
}

// MAIL, Config, Account and Color: each is given what it works on, and reports its outcomes to
// the status bar.
void TForm1::createWorkPages(const StartPorts& ports) {
    TabSheet4 = new MailPage(PageControl1);
    TabSheet5 = new ConfigPage(ports.smtp, ports.pop3, PageControl1);
    TabSheet6 = new AccountPage(accountNames_, TabSheet4->OpenDialog1, PageControl1);
    TabSheet7 = new ColorPage(Memo1, Memo2, Memo3, PageControl1);
    connect(TabSheet4, &MailPage::statusMessage, this, &TForm1::setStatus);
    connect(TabSheet6, &AccountPage::statusMessage, this, &TForm1::setStatus);
    connect(TabSheet5->Tls, &TlsGroup::statusMessage, this, &TForm1::setStatus);
}

void TForm1::addTabs() {
    const std::pair<QWidget*, const char*> pages[] = {
        {TabSheet1, "MAIN"},   {TabSheet2, "SMTP"},    {TabSheet3, "POP3"}, {TabSheet4, "MAIL"},
        {TabSheet5, "Config"}, {TabSheet6, "Account"}, {TabSheet7, "Color"}};
    for (int i = 0; i < 7; ++i) {
        pages[i].first->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        pages[i].first->setAutoFillBackground(true);  // in the window's gray
        // Laid out in pixels, these two scroll at the smallest window size instead of cutting off.
        QWidget* tab =
            i == configPage || i == colorPage ? scrolling(pages[i].first) : pages[i].first;
        PageControl1->addTab(tab, QLatin1String(pages[i].second));
    }
}

void TForm1::createClearButton() {
    BitBtn1 = new QPushButton(QStringLiteral("ログ消去"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(QStringLiteral("ログを消します"));
    BitBtn1->resize(81, 24);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
}

void TForm1::createDialogs() {
    Form2 = new TForm2(
        accountNames_, [page = TabSheet4] { return page->mailText(); }, this);
    Form3 = new TForm3(accountNames_, TabSheet4->Memo4Window->handle(), this);
    Form4 = new TForm4(this);
    Form5 = new TForm5(accountNames_, this);
    FaultRules = new FaultRulesDialog(this);
    connectDialogs();
}

// The pages open the dialogs; the dialogs' outcomes go to the Account page and the status bar.
void TForm1::connectDialogs() {
    connect(TabSheet4, &MailPage::sendDialogAsked, Form2, &TForm2::showBesideOwner);
    connect(TabSheet4, &MailPage::showMailDialogAsked, Form3, &TForm3::showBesideOwner);
    connect(TabSheet4, &MailPage::emptyMailboxDialogAsked, Form5, &TForm5::showBesideOwner);
    connect(TabSheet6, &AccountPage::newAccountAsked, Form4, &TForm4::showBesideOwner);
    connect(TabSheet5, &ConfigPage::faultRulesDialogAsked, FaultRules,
            &FaultRulesDialog::showBesideOwner);
    connect(Form4, &TForm4::accountEntered, TabSheet6, &AccountPage::SetAccount);
    connect(Form5, &TForm5::mailboxEmptyAsked, TabSheet6, &AccountPage::ClearMailbox);
    connect(Form2, &TForm2::statusMessage, this, &TForm1::setStatus);
    connect(Form3, &TForm3::statusMessage, this, &TForm1::setStatus);
    connect(Form4, &TForm4::statusMessage, this, &TForm1::setStatus);
    connect(FaultRules, &FaultRulesDialog::statusMessage, this, &TForm1::setStatus);
}

QToolButton* TForm1::addToolButton(const char* name, int picture, const QString& tip, bool toggle,
                                   void (TForm1::*handler)()) {
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(57, 38);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setCheckable(toggle);
    toolPictures::show(button, picture, tip);
    // A toggle has flipped by the time clicked() arrives; the handler acts on the new state.
    connect(button, &QToolButton::clicked, this, handler);
    ToolBar1->addWidget(button);
    return button;
}

void TForm1::createLogPage(QWidget*& sheet, LogView*& view, const char* sheetName,
                           const char* viewName, const QColor& textColor) {
    sheet = new QWidget(PageControl1);
    sheet->setObjectName(QLatin1String(sheetName));
    view = new LogView(QLatin1String(viewName), textColor, PopupMenu1, sheet);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

void TForm1::createLogMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TForm1::PopupMenu1Popup);
    auto addItem = [this](QMenu* menu, const char* name, const QString& caption,
                          void (TForm1::*handler)(), bool checkable = false) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(QLatin1String(name));
        item->setCheckable(checkable);
        if (handler) connect(item, &QAction::triggered, this, handler);
        return item;
    };
    auto addSubMenu = [](QMenu* menu, const char* name, const QString& caption) {
        QMenu* sub = menu->addMenu(caption);
        sub->setObjectName(QLatin1String(name));
        sub->menuAction()->setObjectName(QLatin1String(name));
        return sub;
    };

    N1 = addItem(PopupMenu1, "N1", QStringLiteral("ログ消去"), &TForm1::N1Click);
    N3 = addNamedSeparator(PopupMenu1, "N3");

    SMTP1 = addSubMenu(PopupMenu1, "SMTP1", QStringLiteral("SMTP"));
    N8 = addItem(SMTP1, "N8", QStringLiteral("起動中"), nullptr);
    N8->setEnabled(false);
    N18 = addNamedSeparator(SMTP1, "N18");
    N7 = addItem(SMTP1, "N7", QStringLiteral("再起動"), &TForm1::N7Click);
    N11 = addSubMenu(SMTP1, "N11", QStringLiteral("設定"));
    N12 = addItem(N11, "N12", QStringLiteral("認証"), &TForm1::N12Click, true);
    N14 = addItem(N11, "N14", QStringLiteral("POPbefoerSMTP"), &TForm1::N14Click, true);
    N13 = addItem(N11, "N13", QStringLiteral("メールスルー"), &TForm1::N13Click, true);
    N17 = addItem(N11, "N17", QStringLiteral("メール表示"), &TForm1::N17Click, true);

    POP31 = addSubMenu(PopupMenu1, "POP31", QStringLiteral("POP3"));
    N10 = addItem(POP31, "N10", QStringLiteral("起動中"), nullptr);
    N10->setEnabled(false);
    N19 = addNamedSeparator(POP31, "N19");
    N9 = addItem(POP31, "N9", QStringLiteral("再起動"), &TForm1::N9Click);
    N15 = addSubMenu(POP31, "N15", QStringLiteral("設定"));
    N20 = addItem(N15, "N20", QStringLiteral("ランダムUIDL"), &TForm1::N20Click, true);
    N16 = addItem(N15, "N16", QStringLiteral("メール表示"), &TForm1::N16Click, true);

    N4 = addNamedSeparator(PopupMenu1, "N4");
    N2 = addItem(PopupMenu1, "N2", QStringLiteral("終了"), &TForm1::N2Click);
}

void TForm1::createStatusBar() {
    StatusBar1 = new MainStatusBar(this);
    setStatusBar(StatusBar1);
}

// The SMTP and POP3 rows of the tool bar and the restart items of the log menu.
void TForm1::createServerControls() {
    smtp_ = new ServerControls(Server::Smtp, QStringLiteral("SMTP"), {ToolButton2, ToolButton4},
                               Memo2, TabSheet5, this);
    pop3_ = new ServerControls(Server::Pop3, QStringLiteral("POP3"), {ToolButton5, ToolButton7},
                               Memo3, TabSheet5, this);
    connect(smtp_, &ServerControls::statusMessage, this, &TForm1::setStatus);
    connect(pop3_, &ServerControls::statusMessage, this, &TForm1::setStatus);
}

void TForm1::setStatus(const QString& text) {
    StatusBar1->setStatus(text);
}
QString TForm1::status() const {
    return StatusBar1->status();
}
QString TForm1::versionText() const {
    return StatusBar1->versionText();
}

void TForm1::ToolButton1Click() {
    if (ToolButton1->isChecked()) {
        toolPictures::show(ToolButton1, toolPictures::logStopped,
                           QStringLiteral("ログを再開します"));
        engine_.detachLog(Server::System, Memo1->textWindow());
        setStatus(QStringLiteral("ログを停止しました"));
    } else {
        toolPictures::show(ToolButton1, toolPictures::serverRunning,
                           QStringLiteral("ログを停止します"));
        engine_.attachLog(Server::System, Memo1->textWindow());
        setStatus(QStringLiteral("ログを再開しました"));
    }
}

void TForm1::ToolButton2Click() {
    smtp_->toggled();
}
void TForm1::ToolButton3Click() {
    smtp_->reportStatus();
}
void TForm1::ToolButton4Click() {
    smtp_->logToggled();
}
void TForm1::ToolButton5Click() {
    pop3_->toggled();
}
void TForm1::ToolButton6Click() {
    pop3_->reportStatus();
}
void TForm1::ToolButton7Click() {
    pop3_->logToggled();
}
void TForm1::ToolButton10Click() {
    close();
}

// The emptied view takes the keyboard back from the button, so that Ctrl+Z acts on it at once.
void TForm1::clearLog() {
    switch (PageControl1->currentIndex()) {
        case mainPage:
            Memo1->clear();
            Memo1->setFocus();
            setStatus(QStringLiteral("ログを消去しました"));
            break;
        case smtpPage:
            Memo2->clear();
            Memo2->setFocus();
            setStatus(QStringLiteral("SMTPログを消去しました"));
            break;
        case pop3Page:
            Memo3->clear();
            Memo3->setFocus();
            setStatus(QStringLiteral("POP3ログを消去しました"));
            break;
        case mailPage:
            TabSheet4->clearEditor();
            TabSheet4->Memo4->setFocus();
            setStatus(QStringLiteral("消去しました"));
            break;
        default:
            break;
    }
}

void TForm1::BitBtn1Click() {
    clearLog();
}
void TForm1::N1Click() {
    clearLog();
}
void TForm1::N2Click() {
    close();
}
void TForm1::N7Click() {
    smtp_->restart();
}
void TForm1::N9Click() {
    pop3_->restart();
}
void TForm1::N12Click() {
    mirrorClick(TabSheet5->CheckBox1, TabSheet5, &ConfigPage::CheckBox1Click);
}
void TForm1::N14Click() {
    mirrorClick(TabSheet5->CheckBox2, TabSheet5, &ConfigPage::CheckBox2Click);
}
void TForm1::N13Click() {
    mirrorClick(TabSheet5->CheckBox8, TabSheet5, &ConfigPage::CheckBox8Click);
}
void TForm1::N17Click() {
    mirrorClick(TabSheet5->CheckBox3, TabSheet5, &ConfigPage::CheckBox3Click);
}
void TForm1::N20Click() {
    mirrorClick(TabSheet5->CheckBox5, TabSheet5, &ConfigPage::CheckBox5Click);
}
void TForm1::N16Click() {
    mirrorClick(TabSheet5->CheckBox4, TabSheet5, &ConfigPage::CheckBox4Click);
}

void TForm1::PopupMenu1Popup() {
    const QString running = QStringLiteral("起動中");
    const QString stopped = QStringLiteral("停止中");
    N8->setText(ToolButton2->isChecked() ? stopped : running);
    N10->setText(ToolButton5->isChecked() ? stopped : running);
    N1->setEnabled(PageControl1->currentIndex() != configPage);
    N12->setChecked(TabSheet5->CheckBox1->isChecked());
    N14->setChecked(TabSheet5->CheckBox2->isChecked());
    N13->setChecked(TabSheet5->CheckBox8->isChecked());
    N17->setChecked(TabSheet5->CheckBox3->isChecked());
    N20->setChecked(TabSheet5->CheckBox5->isChecked());
    N16->setChecked(TabSheet5->CheckBox4->isChecked());
}

// Closing the main window ends the program, whatever dialogs are still open; the engine is shut
// down when the window is destroyed.
void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    QCoreApplication::quit();
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TForm1::FormResize() {
    BitBtn1->move(width() - 86, 0);
    BitBtn1->raise();
}

std::unique_ptr<TForm1> createForms(const StartPorts& ports) {
    auto form = std::make_unique<TForm1>(ports);
    form->createDialogs();
    return form;
}

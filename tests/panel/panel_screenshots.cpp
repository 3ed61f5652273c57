// Saves a picture of each page of the control panel, of the pop-up menus and of the dialogs, into a
// folder:
//   panel_screenshots <folder>
// The engine serves on free ports and answers one SMTP and one POP3 session first, so the log
// pages show real traffic.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "panel/account_page.h"
#include "panel/color_box.h"
#include "panel/color_page.h"
#include "panel/config_page.h"
#include "panel/empty_mailbox_dialog.h"
#include "panel/log_view.h"
#include "panel/mail_page.h"
#include "panel/main_window.h"
#include "panel/new_account_dialog.h"
#include "panel/number_box.h"
#include "panel/qt_translation.h"
#include "panel/send_dialog.h"
#include "panel/show_mail_dialog.h"
#include "panel/tls_group.h"
#include "tests/panel/panel_test_support.h"

namespace {

void pause(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Sends the commands one after the other, each after the previous reply, then waits for the close.
std::thread session(int port, std::vector<std::string> commands, std::atomic<int>& finished) {
    return std::thread([port, commands = std::move(commands), &finished] {
        panelTest::LineClient client(port);
        if (client.connected() && !client.readLine().empty()) {
            for (const auto& command : commands) {
                if (!client.send(command + "\r\n")) break;
                std::string reply = client.readLine();
                while (reply.size() > 3 && reply[3] == '-') reply = client.readLine();
            }
            client.readLine();
        }
        ++finished;
    });
}

// The window with its open menus on top, as the screen shows them.
bool saveWithMenus(QWidget* window, const std::vector<QWidget*>& menus, const QDir& folder,
                   const QString& name) {
    QRect area = window->geometry();
    for (QWidget* menu : menus) area |= menu->geometry();
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
    for (QWidget* menu : menus) painter.drawPixmap(menu->pos() - area.topLeft(), menu->grab());
    painter.end();
    const QString path = folder.filePath(name + ".png");
    if (!picture.save(path)) return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Opens `sub` beside its item in `menu`, with that item highlighted.
void openBeside(QMenu* menu, QMenu* sub) {
    menu->setActiveAction(sub->menuAction());
    const QRect item = menu->actionGeometry(sub->menuAction());
    sub->popup(menu->mapToGlobal(item.topRight() + QPoint(1, -1)));
}

bool save(QWidget* widget, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name + ".png");
    if (!widget->grab().save(path)) return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// A few accounts, and a mail in the editor sent twice to admin (so every mailbox holds two).
void fillMailAndAccounts(TForm1* form) {
    const char* accounts[][2] = {{"taro", "yamada"}, {"Bob", "b0b"}, {"carol", "s3cret"}};
    for (const auto& [user, password] : accounts) {
        form->Form4->Edit1->setText(QString::fromUtf8(user));
        form->Form4->Edit2->setText(QString::fromUtf8(password));
        form->Form4->Button1->click();
    }
    form->TabSheet4->Memo4->setPlainText(QStringLiteral(
        "From: taro@kestrevane.localhost\nTo: admin@kestrevane.localhost\n"
        "Subject: =?UTF-8?B?44GT44KT44Gr44Gh44Gv?=\nContent-Type: text/plain; charset=UTF-8\n\n"
        "こんにちは。テストメールです。 This line is long enough to show how the editor wraps a "
        "line at its right edge while the mail keeps it as one line.\n"));
    form->TabSheet4->ToolButton13->click();
    form->Form2->SpinEdit1->setValue(2);
    form->Form2->Button1->click();
}

// The MAIL and Account pages' dialogs and menus, each over the main window.
bool saveMailAndAccountPictures(TForm1* form, const QDir& folder) {
    bool saved = true;
    auto dialogPicture = [&](QWidget* dialog, const QString& name) {
        pause(200);
        saved &= save(dialog, folder, name);
        dialog->hide();
    };
    form->PageControl1->setCurrentIndex(TForm1::mailPage);
    form->TabSheet4->ToolButton13->click();
    form->Form2->ComboBox1->setCurrentIndex(form->Form2->ComboBox1->findText("carol"));
    dialogPicture(form->Form2, QStringLiteral("dialog_send"));
    form->Form2->Button2->click();
    form->TabSheet4->ToolButton15->click();
    dialogPicture(form->Form3, QStringLiteral("dialog_show"));
    form->TabSheet4->ToolButton14->click();
    dialogPicture(form->Form5, QStringLiteral("dialog_empty"));
    form->TabSheet4->Memo4->selectAll();
    QPlainTextEdit* editor = form->TabSheet4->Memo4;
    form->TabSheet4->PopupMenu2->popup(editor->mapToGlobal(QPoint(60, 40)));
    pause(200);
    saved &=
        saveWithMenus(form, {form->TabSheet4->PopupMenu2}, folder, QStringLiteral("mail_menu"));
    form->TabSheet4->PopupMenu2->hide();

    // An account with no mail: "なし" instead of the number box.
    form->TabSheet6->ListView1->selectRow(
        form->TabSheet6->ListView1->findItems("carol", Qt::MatchExactly).front()->row());
    form->TabSheet6->N35->trigger();
    form->TabSheet4->ToolButton15->click();
    form->Form3->ComboBox1->setCurrentIndex(form->Form3->ComboBox1->findText("carol"));
    emit form->Form3->ComboBox1->activated(form->Form3->ComboBox1->currentIndex());
    dialogPicture(form->Form3, QStringLiteral("dialog_show_none"));

    form->PageControl1->setCurrentIndex(TForm1::accountPage);
    form->TabSheet6->ToolButton17->click();
    form->Form4->Edit1->setText(QStringLiteral("dave"));
    form->Form4->Edit2->setText(QStringLiteral("d4ve"));
    dialogPicture(form->Form4, QStringLiteral("dialog_new_account"));
    form->TabSheet6->PopupMenu3->popup(
        form->TabSheet6->ListView1->viewport()->mapToGlobal(QPoint(80, 40)));
    pause(200);
    saved &=
        saveWithMenus(form, {form->TabSheet6->PopupMenu3}, folder, QStringLiteral("account_menu"));
    form->TabSheet6->PopupMenu3->hide();

    // The question before a delete, answered No.
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            saved &= save(box, folder, QStringLiteral("dialog_delete_question"));
            box->button(QMessageBox::No)->click();
        }
    });
    form->TabSheet6->ToolButton18->click();
    return saved;
}
// The TLS group in use: STARTTLS on SMTP, POP3S on, and the fingerprint of a certificate made in a
// folder of its own rather than the user's. Last, since the group shows the fingerprint again at
// each start from then on.
bool saveTlsPicture(TForm1* form, const QDir& folder) {
    QTemporaryDir data;
    if (!data.isValid()) return false;
    const bool dataHomeSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    TlsGroup* tls = form->TabSheet5->Tls;
    tls->smtp.mode->setCurrentIndex(1);
    tls->pop3.implicitOn->setChecked(true);
    form->PageControl1->setCurrentIndex(TForm1::configPage);
    tls->FingerprintShow->click();
    pause(200);
    const bool saved = save(form, folder, QStringLiteral("page_4_config_tls"));
    tls->smtp.mode->setCurrentIndex(0);
    tls->pop3.implicitOn->setChecked(false);
    if (dataHomeSet)
        qputenv("XDG_DATA_HOME", dataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    return saved;
}

// Qt's own dialogs as the panel uses them, the colour list opened, and the two pixel-laid pages
// at the smallest window size.
bool saveStandardDialogs(TForm1* form, const QDir& folder) {
    bool saved = true;
    auto shown = [&](QWidget* dialog, const QString& name) {
        dialog->show();
        pause(300);
        saved &= save(dialog, folder, name);
        dialog->hide();
    };
    shown(form->TabSheet4->OpenDialog1, QStringLiteral("dialog_open"));
    form->TabSheet7->FontDialog1->setCurrentFont(form->Memo1->font());
    shown(form->TabSheet7->FontDialog1, QStringLiteral("dialog_font"));

    form->PageControl1->setCurrentIndex(TForm1::colorPage);
    pause(100);
    ColorBox* box = form->TabSheet7->ColorBox1;
    box->showPopup();
    pause(300);
    saved &= saveWithMenus(form, {box->view()->window()}, folder, QStringLiteral("color_list"));
    box->hidePopup();

    const QSize size = form->size();
    form->resize(500, 250);
    for (const auto& [page, name] : {std::pair{TForm1::configPage, "page_4_config_smallest"},
                                     std::pair{TForm1::colorPage, "page_6_color_smallest"}}) {
        form->PageControl1->setCurrentIndex(page);
        pause(200);
        saved &= save(form, folder, QString::fromLatin1(name));
    }
    form->resize(size);
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Marrowin"));
    qtTranslation::installJapanese(app);
    if (argc != 2) {
        std::fprintf(stderr, "usage: panel_screenshots <folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) return 1;

    const int smtpPort = panelTest::freePort();
    const int pop3Port = panelTest::freePort();
    auto form = createForms({QString::number(smtpPort), QString::number(pop3Port)});
    form->show();

    std::atomic<int> finished{0};
    std::thread smtp = session(smtpPort, {"EHLO client.example", "NOOP", "QUIT"}, finished);
    std::thread pop3 = session(pop3Port, {"USER admin", "PASS vorpa", "STAT", "QUIT"}, finished);
    QElapsedTimer waited;
    waited.start();
    while (finished < 2 && waited.elapsed() < 30000) pause(50);
    smtp.join();
    pop3.join();
    form->ToolButton3->click();
    form->ToolButton6->click();
    pause(500);

    fillMailAndAccounts(form.get());
    const char* names[] = {"main", "smtp", "pop3", "mail", "config", "account", "color"};
    bool saved = true;
    for (int page = 0; page < 7; ++page) {
        form->PageControl1->setCurrentIndex(page);
        pause(100);
        saved &= save(form.get(), folder, QStringLiteral("page_%1_%2").arg(page).arg(names[page]));
    }

    // The tool bar with MainLog, SMTP and SMTP_Log pressed.
    form->PageControl1->setCurrentIndex(TForm1::mainPage);
    for (QToolButton* toggle : {form->ToolButton1, form->ToolButton2, form->ToolButton4})
        toggle->click();
    pause(100);
    saved &= save(form.get(), folder, QStringLiteral("page_0_main_pressed"));

    form->PopupMenu1->popup(form->mapToGlobal(QPoint(120, 120)));
    pause(200);
    saved &= save(form->PopupMenu1, folder, QStringLiteral("log_menu"));
    form->SMTP1->popup(form->mapToGlobal(QPoint(240, 150)));
    pause(200);
    saved &= save(form->SMTP1, folder, QStringLiteral("log_menu_smtp"));
    form->SMTP1->hide();
    form->PopupMenu1->hide();

    // The log menu opened down to the SMTP settings: checked items (認証, POPbefoerSMTP,
    // メール表示), a highlighted one (メールスルー) and a disabled one (the SMTP state).
    form->PopupMenu1->popup(form->mapToGlobal(QPoint(120, 100)));
    pause(100);
    openBeside(form->PopupMenu1, form->SMTP1);
    pause(100);
    openBeside(form->SMTP1, form->N11);
    form->N11->setActiveAction(form->N13);
    pause(200);
    const std::vector<QWidget*> cascade = {form->PopupMenu1, form->SMTP1, form->N11};
    saved &= saveWithMenus(form.get(), cascade, folder, QStringLiteral("log_menu_cases"));
    // The disabled item highlighted.
    form->N11->hide();
    form->SMTP1->setActiveAction(form->N8);
    pause(100);
    saved &= saveWithMenus(form.get(), {form->PopupMenu1, form->SMTP1}, folder,
                           QStringLiteral("log_menu_disabled_highlighted"));
    form->SMTP1->hide();
    form->PopupMenu1->hide();
    saved &= saveMailAndAccountPictures(form.get(), folder);
    saved &= saveStandardDialogs(form.get(), folder);
    saved &= saveTlsPicture(form.get(), folder);
    return saved ? 0 : 1;
}

// The Account page and the new-account dialog against a recording engine: registration by the
// dialog and by an account file, delete with its two boxes, a mail file sent to an account, the
// menu's enabled states, and the shared name list that the MAIL dialogs take their accounts from,
// also with the page and the send dialog built on their own.
// labels: panel
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "panel/account_name_list.h"
#include "panel/account_names.h"
#include "panel/account_page.h"
#include "panel/empty_mailbox_dialog.h"
#include "panel/look.h"
#include "panel/mail_page.h"
#include "panel/main_window.h"
#include "panel/new_account_dialog.h"
#include "panel/send_dialog.h"
#include "panel/show_mail_dialog.h"
#include "panel/tool_pictures.h"
#include "tests/panel/fake_engine.h"
#include "tests/panel/modal_answers.h"
#include "tests/panel/panel_test_support.h"

using Calls = std::vector<std::string>;
using Rows = QList<QStringList>;

namespace {

Rows rows(const QTableWidget* list) {
    Rows shown;
    for (int row = 0; row < list->rowCount(); ++row)
        shown.append({list->item(row, 0)->text(), list->item(row, 1)->text()});
    return shown;
}

QStringList texts(const QList<QByteArray>& names) {
    QStringList shown;
    for (const QByteArray& name : names) shown << QString::fromUtf8(name);
    return shown;
}

QStringList items(const QComboBox* chooser) {
    QStringList shown;
    for (int i = 0; i < chooser->count(); ++i) shown << chooser->itemText(i);
    return shown;
}

}  // namespace

class AccountPageTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Marrowin")); }
    void init();
    void cleanup() { form_.reset(); }
    void pageAtStart();
    void newAccountDialog_data();
    void newAccountDialog();
    void listedUserGetsTheNewPassword();
    void accountFileLines_data();
    void accountFileLines();
    void unreadableAccountFile();
    void importLeavesNoCompletionOnScreen();
    void deleteAdminIsRefused();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void menuState();
    void mailFileSentWithCrLfLines();
    void unsendableMailFileIsNotSent_data();
    void unsendableMailFileIsNotSent();
    void emptyMailbox();
    void sharedNamesFeedTheDialogs();
    void pageAndSendDialogOnTheirOwn();

  private:
    void addAccount(const QString& user, const QString& password);
    void select(const QString& user);
    QString writeFile(const QString& name, const QByteArray& bytes);

    std::unique_ptr<TForm1> form_;
    AccountPage* page_ = nullptr;
    QTemporaryDir folder_;
};

void AccountPageTest::init() {
    form_ = createForms();
    page_ = form_->TabSheet6;
    fakeEngineReset();
}

void AccountPageTest::addAccount(const QString& user, const QString& password) {
    page_->N30->trigger();
    form_->Form4->Edit1->setText(user);
    form_->Form4->Edit2->setText(password);
    form_->Form4->Button1->click();
}

void AccountPageTest::select(const QString& user) {
    const auto found = page_->ListView1->findItems(user, Qt::MatchExactly);
    QVERIFY(!found.isEmpty());
    page_->ListView1->selectRow(found.front()->row());
}

QString AccountPageTest::writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
    return path;
}

void AccountPageTest::pageAtStart() {
    QTableWidget* list = page_->ListView1;
    QCOMPARE(rows(list), Rows({{"admin", "vorpa"}}));
    QCOMPARE(list->horizontalHeaderItem(0)->text(), QString("USER"));
    QCOMPARE(list->horizontalHeaderItem(1)->text(), QString("PASSWORD"));
    QCOMPARE(list->columnWidth(0), 120);
    QCOMPARE(list->columnWidth(1), 120);
    QVERIFY(!list->horizontalHeader()->sectionsClickable());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list->palette().color(QPalette::Base), look::cream);
    QCOMPARE(texts(form_->Form2->names()), QStringList{"admin"});

    const std::tuple<QToolButton*, int, QString> buttons[] = {
        {page_->ToolButton16, 6, "アカウントをファイルから追加します"},
        {page_->ToolButton17, 12, "新規アカウントを追加します"},
        {page_->ToolButton18, 11, "アカウントを削除します"}};
    for (const auto& [button, picture, tip] : buttons) {
        QCOMPARE(button->toolTip(), tip);
        QCOMPARE(button->icon().cacheKey(), toolPictures::icon(picture).cacheKey());
        QCOMPARE(button->size(), QSize(39, 38));
    }
    QCOMPARE(page_->ToolBar3->height(), 41);
}

void AccountPageTest::newAccountDialog_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("taken");
    QTest::newRow("admin refused") << "admin"
                                   << "secret" << false;
    QTest::newRow("Admin is another name") << "Admin"
                                           << "secret" << true;
    QTest::newRow("no user") << ""
                             << "secret" << false;
    QTest::newRow("no password") << "bob"
                                 << "" << false;
    QTest::newRow("kept as typed") << " 太郎 "
                                   << "p w" << true;
}

void AccountPageTest::newAccountDialog() {
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, taken);
    form_->move(200, 150);
    page_->ToolButton17->click();
    TForm4* dialog = form_->Form4;
    QVERIFY(dialog->isVisible() && !dialog->isModal());
    QCOMPARE(dialog->pos(), form_->pos() + QPoint(80, 120));
    dialog->Edit1->setText(user);
    dialog->Edit2->setText(password);
    dialog->Button1->click();

    if (!taken) {
        QCOMPARE(fakeEngineTakeCalls(), Calls{});
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->Edit1->text(), user);
        QCOMPARE(rows(page_->ListView1).size(), 1);
        return;
    }
    const std::string call =
        "MailBox_State(2,1," + user.toStdString() + "," + password.toStdString() + ")";
    QCOMPARE(fakeEngineTakeCalls(), Calls{call});
    QVERIFY(!dialog->isVisible());
    QVERIFY(dialog->Edit1->text().isEmpty() && dialog->Edit2->text().isEmpty());
    QCOMPARE(form_->status(), "アカウント" + user + "を追加しました");
    QVERIFY(rows(page_->ListView1).contains(QStringList{user, password}));
    QVERIFY(texts(form_->Form2->names()).contains(user));
}

void AccountPageTest::listedUserGetsTheNewPassword() {
    addAccount("bob", "one");
    addAccount("carol", "two");
    addAccount("bob", "three");
    QCOMPARE(rows(page_->ListView1),
             Rows({{"admin", "vorpa"}, {"bob", "three"}, {"carol", "two"}}));
    QCOMPARE(texts(form_->Form2->names()), QStringList({"admin", "bob", "carol"}));
    QCOMPARE(fakeEngineTakeCalls(),
             Calls({"MailBox_State(2,1,bob,one)", "MailBox_State(2,1,carol,two)",
                    "MailBox_State(2,1,bob,three)"}));
    // Cansel empties the boxes and registers nothing.
    page_->ToolButton17->click();
    form_->Form4->Edit1->setText("dave");
    form_->Form4->Button2->click();
    QVERIFY(!form_->Form4->isVisible() && form_->Form4->Edit1->text().isEmpty());
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
}

void AccountPageTest::accountFileLines_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Calls>("calls");
    QTest::addColumn<Rows>("added");  // rows besides admin's
    QTest::addColumn<QString>("status");
    QTest::newRow("two fields, each way of separating")
        << QByteArray("bob,one\r\ncarol, two\rdave  three\n\"erin\",\"four\"")
        << Calls{"MailBox_State(2,1,bob,one)", "MailBox_State(2,1,carol,two)",
                 "MailBox_State(2,1,dave,three)", "MailBox_State(2,1,erin,four)"}
        << Rows{{"bob", "one"}, {"carol", "two"}, {"dave", "three"}, {"erin", "four"}}
        << QString("アカウントを4件追加しました（0行スキップ）");
    QTest::newRow("third field ignored")
        << QByteArray("bob,one\r\ncarol,two,extra\r\n")
        << Calls{"MailBox_State(2,1,bob,one)", "MailBox_State(2,1,carol,two)"}
        << Rows{{"bob", "one"}, {"carol", "two"}}
        << QString("アカウントを2件追加しました（0行スキップ）");
    QTest::newRow("blanks only and empty lines register nothing")
        << QByteArray(" \t \r\n\r\nbob,one\r\n\r\n") << Calls{"MailBox_State(2,1,bob,one)"}
        << Rows{{"bob", "one"}} << QString("アカウントを1件追加しました（0行スキップ）");
    QTest::newRow("quoted commas, blanks and doubled quotes")
        << QByteArray("\"b,o b\",\"say \"\"hi\"\"\"\r\n")
        << Calls{"MailBox_State(2,1,b,o b,say \"hi\")"} << Rows{{"b,o b", "say \"hi\""}}
        << QString("アカウントを1件追加しました（0行スキップ）");
    QTest::newRow("unterminated quote runs to the line end")
        << QByteArray("bob,\"one, two\r\ncarol,two\r\n")
        << Calls{"MailBox_State(2,1,bob,one, two)", "MailBox_State(2,1,carol,two)"}
        << Rows{{"bob", "one, two"}, {"carol", "two"}}
        << QString("アカウントを2件追加しました（0行スキップ）");
    QTest::newRow("one field, empty fields and admin register nothing")
        << QByteArray("bob\r\n,one\r\ncarol,\r\ncarol,,two\r\nadmin,other\r\n\"\",\"x\"\r\n")
        << Calls{} << Rows{} << QString("アカウントを0件追加しました（6行スキップ）");
    QTest::newRow("a zero byte ends the text")
        << QByteArray("bob,one\r\n\0carol,two\r\n", 21) << Calls{"MailBox_State(2,1,bob,one)"}
        << Rows{{"bob", "one"}} << QString("アカウントを1件追加しました（0行スキップ）");
    QTest::newRow("names compare byte for byte")
        << QByteArray("Bob,one\r\nbob,two\r\nBob,three\r\n")
        << Calls{"MailBox_State(2,1,Bob,one)", "MailBox_State(2,1,bob,two)",
                 "MailBox_State(2,1,Bob,three)"}
        << Rows{{"Bob", "three"}, {"bob", "two"}}
        << QString("アカウントを2件追加しました（0行スキップ）");
}

void AccountPageTest::accountFileLines() {
    QFETCH(QByteArray, file);
    QFETCH(Calls, calls);
    QFETCH(Rows, added);
    QFETCH(QString, status);
    const QString path = writeFile("accounts.csv", file);
    QVERIFY(!path.isEmpty());
    panelTest::chooseInNextFileDialog(path);
    page_->ToolButton16->click();
    QCOMPARE(fakeEngineTakeCalls(), calls);
    const Rows expected = Rows{{"admin", "vorpa"}} + added;
    QCOMPARE(rows(page_->ListView1), expected);
    QCOMPARE(form_->Form2->names().size(), 1 + added.size());
    QCOMPARE(form_->status(), status);
}

// The dialog accepts a name that does not exist; reading it fails with the standard box.
void AccountPageTest::unreadableAccountFile() {
    const QString path = folder_.filePath("missing.csv");
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box);
    panelTest::chooseInNextFileDialog(path);
    page_->N32->trigger();
    QVERIFY(box.seen);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Marrowin"));
    QCOMPARE(box.text, "ファイル\"" + path + "\". No such file or directoryは開けません");
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(rows(page_->ListView1).size(), 1);

    panelTest::cancelNextFileDialog();
    page_->ToolButton16->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
}

// Typing a name in the dialog opens its completion list, a window of its own; opening the file
// while the list shows must not leave the list on screen after the import.
void AccountPageTest::importLeavesNoCompletionOnScreen() {
    QVERIFY(!writeFile("accounts.csv", "ann,one\r\n").isEmpty());
    QPointer<QWidget> popup;
    bool listShown = false;
    panelTest::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!nameBox || !nameBox->completer() || !buttons) return dialog->reject();
        popup = nameBox->completer()->popup();
        dialog->setDirectory(folder_.path());
        QTest::keyClicks(nameBox, "acc");
        for (int wait = 0; wait < 200 && !popup->isVisible(); ++wait) {
            QTest::qWait(10);
            QTest::keyClick(nameBox, Qt::Key_C);  // asks again once the folder is listed
            QTest::keyClick(nameBox, Qt::Key_Backspace);
        }
        listShown = popup->isVisible();
        QTest::keyClicks(nameBox, "ounts.csv");
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
        if (dialog->isVisible()) dialog->reject();
    });
    page_->ToolButton16->click();
    QCOMPARE(form_->status(), QString("アカウントを1件追加しました（0行スキップ）"));
    QVERIFY(listShown);
    for (int wait = 0; wait < 40 && !popup->isVisible(); ++wait) QTest::qWait(25);
    QVERIFY(!popup->isVisible());
}

void AccountPageTest::deleteAdminIsRefused() {
    page_->ToolButton18->click();  // nothing selected: nothing happens
    select("admin");
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box);
    page_->ToolButton18->click();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QString("Marrowin"));
    QCOMPARE(box.text, QString("アカウント「admin」は削除できません"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(rows(page_->ListView1).size(), 1);
}

void AccountPageTest::deleteAsksFirst_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes);
    QTest::newRow("no") << int(QMessageBox::No);
    QTest::newRow("box closed") << int(QMessageBox::Cancel);  // the escape button answers
}

void AccountPageTest::deleteAsksFirst() {
    QFETCH(int, answer);
    addAccount("bob", "one");
    addAccount("Bob", "two");
    fakeEngineTakeCalls();
    form_->setStatus("before");
    select("bob");
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box, QMessageBox::StandardButton(answer));
    page_->N31->trigger();
    QVERIFY(box.seen);
    QCOMPARE(box.title, QString("情報"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.text, QString("アカウント「bob」を削除します"));
    QCOMPARE(box.buttons.size(), 2);
    QVERIFY(box.buttons.contains("はい(&Y)") && box.buttons.contains("いいえ(&N)"));

    if (answer != QMessageBox::Yes) {
        QCOMPARE(fakeEngineTakeCalls(), Calls{});
        QCOMPARE(rows(page_->ListView1).size(), 3);
        QCOMPARE(form_->status(), QString("before"));
        return;
    }
    QCOMPARE(fakeEngineTakeCalls(), Calls{"MailBox_State(2,2,bob,null)"});
    QCOMPARE(form_->status(), QString("アカウントbobを削除しました"));
    QCOMPARE(rows(page_->ListView1), Rows({{"admin", "vorpa"}, {"Bob", "two"}}));
    QCOMPARE(texts(form_->Form2->names()), QStringList({"admin", "Bob"}));
}

void AccountPageTest::menuState() {
    const QStringList names = {"N30", "N31", "N32", "N33", "N34", "N35"};
    QStringList shown;
    for (QAction* item : page_->PopupMenu3->actions()) shown << item->objectName();
    QCOMPARE(shown, names);
    QCOMPARE(page_->N30->text(), QString("新規追加"));
    QCOMPARE(page_->N35->text(), QString("クリア"));
    QVERIFY(page_->N33->isSeparator());

    for (bool selected : {false, true, false}) {
        if (selected)
            select("admin");
        else
            page_->ListView1->clearSelection();
        page_->PopupMenu3->popup(QPoint(10, 10));
        QCOMPARE(page_->N31->isEnabled(), selected);
        QCOMPARE(page_->N34->isEnabled(), selected);
        QVERIFY(page_->N30->isEnabled() && page_->N32->isEnabled() && page_->N35->isEnabled());
        page_->PopupMenu3->hide();
    }
}

// The last line has no line end and the lines end in three different ways.
void AccountPageTest::mailFileSentWithCrLfLines() {
    addAccount("bob", "one");
    fakeEngineTakeCalls();
    page_->N34->trigger();  // nothing selected
    QCOMPARE(fakeEngineTakeCalls(), Calls{});

    const QString path = writeFile("note.eml", "Subject: hi\nX: 1\r\rbody\r\nlast");
    select("bob");
    panelTest::chooseInNextFileDialog(path);
    page_->N34->trigger();
    QCOMPARE(fakeEngineTakeCalls(),
             Calls{"Server_Send(2,1,Subject: hi\r\nX: 1\r\n\r\nbody\r\nlast\r\n,bob)"});
    QCOMPARE(form_->status(), QString("メールをbobに送信しました"));
}

// The engine would get the mail cut short at the zero byte, or drop a mail of 5 bytes or less
// (here counted with the CR LF the last line gets).
void AccountPageTest::unsendableMailFileIsNotSent_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("zero byte") << QByteArray("Subject: a\r\n\0rest\r\n", 19)
                               << "NUL文字を含むメールは送信できません";
    QTest::newRow("empty file") << QByteArray() << "5バイト以下のメールは送信できません";
    QTest::newRow("5 bytes with its CR LF")
        << QByteArray("abc") << "5バイト以下のメールは送信できません";
}

void AccountPageTest::unsendableMailFileIsNotSent() {
    QFETCH(QByteArray, file);
    QFETCH(QString, refusal);
    const QString path = writeFile("unsendable.eml", file);
    select("admin");
    form_->setStatus("before");
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box);
    panelTest::chooseInNextFileDialog(path);
    page_->N34->trigger();
    QVERIFY(box.seen);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, refusal);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(form_->status(), QString("before"));
}

void AccountPageTest::emptyMailbox() {
    form_->setStatus("before");
    page_->N35->trigger();  // nothing selected
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(form_->status(), QString("before"));
    select("admin");
    page_->N35->trigger();
    QCOMPARE(fakeEngineTakeCalls(), Calls{"MailBox_State(2,3,admin,null)"});
    QCOMPARE(form_->status(), QString("adminを空にしました"));
}

// The dialogs take the list when they open; what the page changes later reaches them next time.
void AccountPageTest::sharedNamesFeedTheDialogs() {
    addAccount("carol", "two");
    addAccount("Bob", "one");
    const QStringList expected = {"admin", "Bob", "carol"};
    QCOMPARE(items(form_->Form2->ComboBox1), expected);
    QCOMPARE(form_->Form2->ComboBox1->currentText(), QString("admin"));
    form_->TabSheet4->ToolButton14->click();
    QCOMPARE(items(form_->Form5->ComboBox1), expected);
    QCOMPARE(form_->Form5->ComboBox1->currentText(), QString("admin"));
    form_->TabSheet4->ToolButton15->click();
    QCOMPARE(items(form_->Form3->ComboBox1), expected);
    QCOMPARE(rows(page_->ListView1), Rows({{"admin", "vorpa"}, {"Bob", "one"}, {"carol", "two"}}));
}

// Neither needs the main window: they share a name list and report through signals. The send
// dialog's choice stays on its account while names come and go around it.
void AccountPageTest::pageAndSendDialogOnTheirOwn() {
    AccountNameList names;
    QFileDialog mailFiles;
    AccountPage page(&names, &mailFiles, nullptr);
    TForm2 send(
        &names, [] { return QByteArray("Subject: a\r\n\r\nbody\r\n"); }, nullptr);
    QSignalSpy pageStatus(&page, &AccountPage::statusMessage);
    QSignalSpy sendStatus(&send, &TForm2::statusMessage);

    page.addDefaultAccount();
    page.SetAccount("carol", "two");
    accountNames::choose(send.ComboBox1, "carol");
    page.SetAccount("Bob", "one");
    QCOMPARE(texts(names.names()), QStringList({"admin", "Bob", "carol"}));
    QCOMPARE(items(send.ComboBox1), QStringList({"admin", "Bob", "carol"}));
    QCOMPARE(send.ComboBox1->currentText(), QString("carol"));

    send.Button1->click();
    page.ClearMailbox("carol");
    QCOMPARE(sendStatus.takeFirst().at(0).toString(), QString("メールをcarolに1通送信しました"));
    QCOMPARE(pageStatus.takeFirst().at(0).toString(), QString("carolを空にしました"));
    QCOMPARE(
        fakeEngineTakeCalls(),
        Calls({"MailBox_State(2,1,admin,vorpa)", "MailBox_State(2,1,carol,two)",
               "MailBox_State(2,1,Bob,one)", "Server_Send(2,1,Subject: a\r\n\r\nbody\r\n,carol)",
               "MailBox_State(2,3,carol,null)"}));

    page.ListView1->selectRow(page.rowOf("Bob"));
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box, QMessageBox::Yes);
    page.N31->trigger();
    QCOMPARE(pageStatus.takeFirst().at(0).toString(), QString("アカウントBobを削除しました"));
    QCOMPARE(texts(names.names()), QStringList({"admin", "carol"}));
    QCOMPARE(items(send.ComboBox1), QStringList({"admin", "carol"}));
}

QTEST_MAIN(AccountPageTest)
#include "account_page_test.moc"

// The MAIL page and its three dialogs against a recording engine: the bytes that open, send and
// save move between files, the editor and the engine; the send, show-mail and empty-mailbox
// dialogs; file errors; the editor's menu.
// labels: panel
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <optional>

#include "panel/account_page.h"
#include "panel/config_page.h"
#include "panel/empty_mailbox_dialog.h"
#include "panel/mail_page.h"
#include "panel/main_window.h"
#include "panel/new_account_dialog.h"
#include "panel/number_box.h"
#include "panel/send_dialog.h"
#include "panel/show_mail_dialog.h"
#include "panel/text_window_adapter.h"
#include "panel/tool_pictures.h"
#include "tests/panel/fake_engine.h"
#include "tests/panel/modal_answers.h"
#include "tests/panel/panel_test_support.h"

using Calls = std::vector<std::string>;

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Types into a number box as the operator would, replacing its text.
void typeNumber(NumberBox* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

}  // namespace

class MailPageTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Marrowin")); }
    void init();
    void cleanup() { form_.reset(); }
    void toolBar();
    void bytesThroughTheEditor_data();
    void bytesThroughTheEditor();
    void typedNamesOpenAsTyped();
    void allFilesFilterShowsNamesWithoutDot();
    void openButtonTakesWhatEnterTakes_data();
    void openButtonTakesWhatEnterTakes();
    void fileErrorsKeepTheEditor();
    void saveWritesWrappedLinesUnbroken();
    void sendDialog_data();
    void sendDialog();
    void sendDialogCansel();
    void unsendableMailIsNotSent_data();
    void unsendableMailIsNotSent();
    void dialogsResetWhenClosed_data();
    void dialogsResetWhenClosed();
    void logClearIsUndoable();
    void showDialog_data();
    void showDialog();
    void showDialogRecountsOnEachChoice();
    void emptyDialog();
    void editorMenu();
    void shiftEnterBreaksTheLine();

  private:
    void addAccount(const QString& user);

    std::unique_ptr<TForm1> form_;
    MailPage* page_ = nullptr;
    QTemporaryDir folder_;
};

void MailPageTest::init() {
    form_ = createForms();
    page_ = form_->TabSheet4;
    form_->move(150, 100);
    fakeEngineReset();
}

void MailPageTest::addAccount(const QString& user) {
    form_->Form4->Edit1->setText(user);
    form_->Form4->Edit2->setText("pw");
    form_->Form4->Button1->click();
    fakeEngineTakeCalls();
}

void MailPageTest::toolBar() {
    const std::tuple<QToolButton*, int, QString> buttons[] = {
        {page_->ToolButton12, 6, "メールを開きます"},
        {page_->ToolButton13, 7, "メールを直接送ります"},
        {page_->ToolButton14, 9, "メールを完全に消去します"},
        {page_->ToolButton15, 10, "メールを表示します"},
        {page_->ToolButton19, 13, "保存します。"}};
    for (const auto& [button, picture, tip] : buttons) {
        QCOMPARE(button->toolTip(), tip);
        QCOMPARE(button->icon().cacheKey(), toolPictures::icon(picture).cacheKey());
        QCOMPARE(button->size(), QSize(39, 38));
    }
    QCOMPARE(page_->ToolBar2->height(), 41);
    QCOMPARE(page_->OpenDialog1->nameFilters(),
             QStringList({"電子メール(*.eml) (*.eml)", "テキスト(*.txt) (*.txt)", "*.* (*)"}));
    QVERIFY(page_->OpenDialog1->testOption(QFileDialog::HideNameFilterDetails));
    QCOMPARE(page_->SaveDialog1->windowTitle(), QString("メールの保存"));
}

// Open, then what Server_Send would get and what save writes.
void MailPageTest::bytesThroughTheEditor_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("saved");
    const QByteArray plain = "From: a@b\r\nSubject: x\r\n\r\nbody\r\n";
    QTest::newRow("ASCII") << plain << plain << plain;
    const QByteArray utf8 =
        "\xEF\xBB\xBFSubject: \xE6\x97\xA5\xE6\x9C\xAC\r\n\r\n"  // byte order mark, 日本
        "no-break\xC2\xA0space, line\xE2\x80\xA8separator, paragraph\xE2\x80\xA9separator,"
        " \xEF\xB7\x90\xEF\xB7\x91, \xF0\x9F\x93\xA7\r\n";  // two non-characters, an emoji
    QTest::newRow("UTF-8") << utf8 << utf8 << utf8;
    const QByteArray eightBit =
        "Subject: \x93\xFA\x96\x7B\r\n\r\n"  // Shift_JIS
        "\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xE6\x97 \xF0\x9F\x93\xA7\x80 \xFF\xFE\r\n";
    QTest::newRow("other 8-bit bytes") << eightBit << eightBit << eightBit;
    QTest::newRow("lone CR and LF")
        << QByteArray("a\rb\nc\r\n\n") << QByteArray("a\r\nb\r\nc\r\n\r\n")
        << QByteArray("a\r\nb\r\nc\r\n\r\n");
    QTest::newRow("no final line end")
        << QByteArray("a\r\nb") << QByteArray("a\r\nb") << QByteArray("a\r\nb\r\n");
    QTest::newRow("zero byte kept")
        << QByteArray("a\0b\r\n", 5) << QByteArray("a\0b\r\n", 5) << QByteArray("a\0b\r\n", 5);
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void MailPageTest::bytesThroughTheEditor() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, saved);
    const QString source = folder_.filePath("source.eml");
    const QString target = folder_.filePath("target.eml");
    QVERIFY(writeFile(source, file));
    page_->Memo4->setPlainText("old text");
    panelTest::chooseInNextFileDialog(source);
    page_->ToolButton12->click();
    QCOMPARE(page_->mailText(), sent);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(form_->status(), QString());

    panelTest::chooseInNextFileDialog(target);
    page_->ToolButton19->click();
    QCOMPARE(readFile(target), saved);
    QCOMPARE(form_->status(), QString("メールを保存しました"));
}

// Mail files often have no extension: a typed name opens that very file. Saving adds ".eml" to a
// name without one and replaces a file without asking.
void MailPageTest::typedNamesOpenAsTyped() {
    QVERIFY(writeFile(folder_.filePath("letter"), "Subject: bare\r\n"));
    QVERIFY(writeFile(folder_.filePath("letter.eml"), "Subject: letter\r\n"));
    QVERIFY(writeFile(folder_.filePath("copy.eml"), "old"));
    panelTest::chooseInNextFileDialog(folder_.filePath("letter"));
    page_->N29->trigger();
    QCOMPARE(page_->mailText(), QByteArray("Subject: bare\r\n"));
    panelTest::chooseInNextFileDialog(folder_.filePath("letter.eml"));
    page_->N29->trigger();
    QCOMPARE(page_->mailText(), QByteArray("Subject: letter\r\n"));
    panelTest::chooseInNextFileDialog(folder_.filePath("copy"));
    page_->ToolButton19->click();
    QCOMPARE(readFile(folder_.filePath("copy.eml")), QByteArray("Subject: letter\r\n"));
    QVERIFY(!QFile::exists(folder_.filePath("copy")));
}

// "*.*" lists every file of the folder, those without a dot too; the mail filter only *.eml.
// Folders are listed under every filter.
void MailPageTest::allFilesFilterShowsNamesWithoutDot() {
    const QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("sub"));
    QVERIFY(writeFile(folder.filePath("bare"), "x"));
    QVERIFY(writeFile(folder.filePath("mail.eml"), "x"));
    QFileDialog* dialog = page_->OpenDialog1;
    dialog->setDirectory(folder.path());
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(list);
    auto shown = [list] {
        QStringList names;
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < list->model()->rowCount(root); ++row)
            names << list->model()->index(row, 0, root).data().toString();
        names.sort();
        return names;
    };
    dialog->show();
    QTRY_COMPARE(shown(), QStringList({"mail.eml", "sub"}));
    dialog->selectNameFilter(dialog->nameFilters().last());
    QTRY_COMPARE(shown(), QStringList({"bare", "mail.eml", "sub"}));
    dialog->reject();
}

void MailPageTest::openButtonTakesWhatEnterTakes_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("opened");
    QTest::newRow("matches the filter") << "mail.eml" << true << QByteArray("Subject: eml\r\n");
    QTest::newRow("no extension") << "letter" << true << QByteArray("Subject: bare\r\n");
    QTest::newRow("other extension") << "note.txt" << true << QByteArray("Subject: txt\r\n");
    QTest::newRow("no such file") << "missing" << false << QByteArray("old");
}

// The mail filter lists only *.eml, yet a typed name of any existing file opens with Enter; the
// Open button must agree, operated by the mouse as the operator would.
void MailPageTest::openButtonTakesWhatEnterTakes() {
    QFETCH(QString, typed);
    QFETCH(bool, enabled);
    QFETCH(QByteArray, opened);
    QVERIFY(writeFile(folder_.filePath("mail.eml"), "Subject: eml\r\n"));
    QVERIFY(writeFile(folder_.filePath("letter"), "Subject: bare\r\n"));
    QVERIFY(writeFile(folder_.filePath("note.txt"), "Subject: txt\r\n"));
    page_->Memo4->setPlainText("old");
    page_->OpenDialog1->setDirectory(folder_.path());
    std::optional<bool> buttonEnabled;
    panelTest::onNextModal<QFileDialog>([&](QFileDialog* dialog) {
        auto* nameBox = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* open = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        if (!nameBox || !open) return dialog->reject();
        QTest::keyClicks(nameBox, typed);
        buttonEnabled = open->isEnabled();
        QTest::mouseClick(open, Qt::LeftButton);
        if (dialog->isVisible()) dialog->reject();
    });
    page_->ToolButton12->click();
    QCOMPARE(buttonEnabled, std::optional<bool>(enabled));
    QCOMPARE(page_->mailText(), opened);
}

void MailPageTest::fileErrorsKeepTheEditor() {
    page_->Memo4->setPlainText("kept");
    form_->setStatus("before");
    // It exists, but reading it fails.
    const QString unreadable = folder_.filePath("unreadable.eml");
    QVERIFY(QFile::link("/proc/self/mem", unreadable));
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box);
    panelTest::chooseInNextFileDialog(unreadable);
    page_->ToolButton12->click();
    QVERIFY(box.seen);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("Marrowin"));
    QCOMPARE(box.text, "ファイル\"" + unreadable + "\". Input/output errorは開けません");
    QCOMPARE(page_->Memo4->toPlainText(), QString("kept"));

    const QString target = folder_.filePath("no such folder/mail.eml");
    panelTest::BoxSeen saveBox;
    panelTest::answerNextBox(saveBox);
    panelTest::chooseInNextFileDialog(target);
    page_->ToolButton19->click();
    QVERIFY(saveBox.seen);
    QVERIFY2(saveBox.text.startsWith("ファイル\"" + target + "\". ") &&
                 saveBox.text.endsWith("は作成できません"),
             qPrintable(saveBox.text));
    QCOMPARE(page_->Memo4->toPlainText(), QString("kept"));
    QCOMPARE(form_->status(), QString("before"));

    panelTest::cancelNextFileDialog();
    page_->ToolButton12->click();
    QCOMPARE(page_->Memo4->toPlainText(), QString("kept"));
}

void MailPageTest::saveWritesWrappedLinesUnbroken() {
    QByteArray longLine;
    for (int i = 0; i < 200; ++i) longLine += "word" + QByteArray::number(i) + ' ';
    const QByteArray text = "Subject: long\r\n\r\n" + longLine + "\r\n" + longLine;
    form_->show();
    form_->PageControl1->setCurrentIndex(TForm1::mailPage);
    page_->Memo4->setPlainText(QString::fromUtf8(text));
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The long line really is wrapped on screen.
    QVERIFY(page_->Memo4->document()->findBlockByNumber(2).layout()->lineCount() > 3);

    const QString target = folder_.filePath("long.eml");
    panelTest::chooseInNextFileDialog(target);
    page_->ToolButton19->click();
    QCOMPARE(readFile(target), text + "\r\n");
}

void MailPageTest::sendDialog_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("account");
    QTest::newRow("5 to admin") << "5" << 5 << "admin";
    QTest::newRow("5 to bob") << "5" << 5 << "bob";
    QTest::newRow("100") << "100" << 100 << "admin";
    QTest::newRow("above the range") << "150" << 100 << "admin";
    QTest::newRow("far above") << "99999999999" << 100 << "admin";
    QTest::newRow("zero") << "0" << 1 << "admin";
    QTest::newRow("below the range") << "-7" << 1 << "admin";
    QTest::newRow("not a number") << "abc" << 1 << "admin";
    QTest::newRow("nothing") << "" << 1 << "admin";
}

// One Server_Send call with the count; the dialog goes back to 1 and "admin".
void MailPageTest::sendDialog() {
    QFETCH(QString, typed);
    QFETCH(int, count);
    QFETCH(QString, account);
    addAccount("bob");
    page_->Memo4->setPlainText("Subject: x\n\nbody");
    page_->ToolButton13->click();
    TForm2* dialog = form_->Form2;
    QVERIFY(dialog->isVisible() && !dialog->isModal());
    QCOMPARE(dialog->pos(), form_->pos() + QPoint(80, 120));
    QCOMPARE(dialog->SpinEdit1->value(), 1);
    QCOMPARE(dialog->ComboBox1->currentText(), QString("admin"));
    typeNumber(dialog->SpinEdit1, typed);
    dialog->ComboBox1->setCurrentIndex(dialog->ComboBox1->findText(account));
    dialog->Button1->click();

    const std::string call = "Server_Send(2," + std::to_string(count) + ",Subject: x\r\n\r\nbody," +
                             account.toStdString() + ")";
    QCOMPARE(fakeEngineTakeCalls(), Calls{call});
    QCOMPARE(form_->status(), QString("メールを%1に%2通送信しました").arg(account).arg(count));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->SpinEdit1->value(), 1);
    QCOMPARE(dialog->ComboBox1->currentText(), QString("admin"));
}

void MailPageTest::sendDialogCansel() {
    addAccount("bob");
    page_->ToolButton13->click();
    TForm2* dialog = form_->Form2;
    typeNumber(dialog->SpinEdit1, "7");
    dialog->ComboBox1->setCurrentIndex(dialog->ComboBox1->findText("bob"));
    dialog->Button2->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->SpinEdit1->value(), 1);
    QCOMPARE(dialog->ComboBox1->currentText(), QString("admin"));
}

// The engine would lose what follows a zero byte, and drops a mail of 5 bytes or less.
void MailPageTest::unsendableMailIsNotSent_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("zero byte") << QString("Subject: x\n\n") + QChar(0) + "rest\n"
                               << "NUL文字を含むメールは送信できません";
    QTest::newRow("empty editor") << ""
                                  << "5バイト以下のメールは送信できません";
    QTest::newRow("5 bytes") << "abcde"
                             << "5バイト以下のメールは送信できません";
    QTest::newRow("5 bytes with a line break") << "abc\n"
                                               << "5バイト以下のメールは送信できません";
}

void MailPageTest::unsendableMailIsNotSent() {
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    page_->Memo4->setPlainText(text);
    form_->setStatus("before");
    page_->ToolButton13->click();
    panelTest::BoxSeen box;
    panelTest::answerNextBox(box);
    form_->Form2->Button1->click();
    QVERIFY(box.seen);
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.text, refusal);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QCOMPARE(form_->status(), QString("before"));
    QVERIFY(form_->Form2->isVisible());

    // Six bytes are a mail the engine keeps.
    page_->Memo4->setPlainText("abcdef");
    form_->Form2->Button1->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{"Server_Send(2,1,abcdef,admin)"});
}

// Escape and the title bar leave a dialog as Cansel does: the send dialog at 1 and admin, the
// new-account dialog empty with the next name going into USER.
void MailPageTest::dialogsResetWhenClosed_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("title bar") << "title bar";
    QTest::newRow("Cansel") << "Cansel";
}

void MailPageTest::dialogsResetWhenClosed() {
    QFETCH(QString, way);
    auto closeDialog = [&way](QDialog* dialog, QPushButton* cansel) {
        if (way == "Escape") QTest::keyClick(dialog, Qt::Key_Escape);
        if (way == "title bar") dialog->close();
        if (way == "Cansel") cansel->click();
        QVERIFY(!dialog->isVisible());
    };
    addAccount("bob");
    page_->Memo4->setPlainText("Subject: x\n\nbody");
    TForm2* send = form_->Form2;
    page_->ToolButton13->click();
    typeNumber(send->SpinEdit1, "7");
    send->ComboBox1->setCurrentIndex(send->ComboBox1->findText("bob"));
    closeDialog(send, send->Button2);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    page_->ToolButton13->click();
    QCOMPARE(send->SpinEdit1->value(), 1);
    QCOMPARE(send->ComboBox1->currentText(), QString("admin"));
    send->Button1->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{"Server_Send(2,1,Subject: x\r\n\r\nbody,admin)"});

    TForm4* account = form_->Form4;
    form_->TabSheet6->ToolButton17->click();
    QTest::keyClicks(account->Edit1, "carol");
    account->Edit2->setFocus();
    QTest::keyClicks(account->Edit2, "secret");
    closeDialog(account, account->Button2);
    form_->TabSheet6->ToolButton17->click();
    QVERIFY(account->isVisible());
    QVERIFY(account->Edit1->text().isEmpty() && account->Edit2->text().isEmpty());
    QCOMPARE(account->focusWidget(), account->Edit1);
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
}

// "ログ消去" empties the editor as before, and Ctrl+Z pressed straight after the click brings the
// mail back (the button hands the keyboard back to the editor); so does "クリア".
void MailPageTest::logClearIsUndoable() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->PageControl1->setCurrentIndex(TForm1::mailPage);
    QTest::keyClicks(page_->Memo4, "Subject: kept");
    QTest::mouseClick(form_->BitBtn1, Qt::LeftButton);
    QCOMPARE(page_->Memo4->toPlainText(), QString());
    QCOMPARE(form_->status(), QString("消去しました"));
    QWidget* keyboard = QApplication::focusWidget();
    QVERIFY(keyboard);
    QTest::keyClick(keyboard, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(page_->Memo4->toPlainText(), QString("Subject: kept"));

    page_->N6->trigger();
    QCOMPARE(page_->Memo4->toPlainText(), QString());
    page_->N5->trigger();
    QCOMPARE(page_->Memo4->toPlainText(), QString("Subject: kept"));
}

void MailPageTest::showDialog_data() {
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("index");  // -1: nothing fetched
    QTest::newRow("no mail") << 0 << 1 << -1;
    QTest::newRow("one message") << 1 << 1 << 0;
    QTest::newRow("three messages, third") << 3 << 3 << 2;
    QTest::newRow("three messages, typed 9") << 3 << 9 << 2;
}

void MailPageTest::showDialog() {
    QFETCH(int, messages);
    QFETCH(int, chosen);
    QFETCH(int, index);
    TForm3* dialog = form_->Form3;
    form_->setStatus("before");
    fakeEngineSetMessageCount(messages);
    page_->ToolButton15->click();
    QVERIFY(dialog->isVisible() && !dialog->isModal());
    QCOMPARE(dialog->pos(), form_->pos() + QPoint(80, 120));
    QCOMPARE(dialog->ComboBox1->currentText(), QString("admin"));
    QCOMPARE(fakeEngineTakeCalls(), Calls{"MailBox_State(2,4,admin,count)"});
    QCOMPARE(dialog->Label2->isVisible(), messages == 0);
    QCOMPARE(dialog->SpinEdit1->isVisible(), messages >= 2);
    QCOMPARE(form_->status(), messages == 0 ? QString("メールが存在しません") : QString("before"));
    if (messages >= 2) {
        QCOMPARE(dialog->SpinEdit1->minimum(), 1);
        QCOMPARE(dialog->SpinEdit1->maximum(), messages);
        QCOMPARE(dialog->SpinEdit1->value(), 1);
        typeNumber(dialog->SpinEdit1, QString::number(chosen));
    }
    dialog->Button1->click();
    QVERIFY(!dialog->isVisible());
    if (index < 0) {
        QCOMPARE(fakeEngineTakeCalls(), Calls{});
        return;
    }
    const std::string window = std::to_string(page_->Memo4Window->handle());
    QCOMPARE(fakeEngineTakeCalls(),
             Calls{"MailBox_Get(0," + std::to_string(index) + "," + window + ",admin)"});
    QCOMPARE(form_->status(), QString("%1番目を表示しました").arg(index + 1));
}

// A choice counts again; OK follows the account chosen last, not the one the dialog opened with.
void MailPageTest::showDialogRecountsOnEachChoice() {
    addAccount("bob");
    TForm3* dialog = form_->Form3;
    fakeEngineSetMessageCount(3);
    page_->ToolButton15->click();
    QVERIFY(dialog->SpinEdit1->isVisible());
    fakeEngineTakeCalls();
    fakeEngineSetMessageCount(0);
    dialog->ComboBox1->setCurrentIndex(dialog->ComboBox1->findText("bob"));
    emit dialog->ComboBox1->activated(dialog->ComboBox1->currentIndex());
    QCOMPARE(fakeEngineTakeCalls(), Calls{"MailBox_State(2,4,bob,count)"});
    QVERIFY(!dialog->SpinEdit1->isVisible() && dialog->Label2->isVisible());
    QCOMPARE(form_->status(), QString("メールが存在しません"));
    dialog->Button1->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QVERIFY(!dialog->isVisible());

    // Reopened, it starts again from admin; Cansel fetches nothing.
    fakeEngineSetMessageCount(2);
    page_->ToolButton15->click();
    QCOMPARE(dialog->ComboBox1->currentText(), QString("admin"));
    QVERIFY(dialog->SpinEdit1->isVisible() && !dialog->Label2->isVisible());
    dialog->Button2->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{"MailBox_State(2,4,admin,count)"});
}

void MailPageTest::emptyDialog() {
    addAccount("bob");
    TForm5* dialog = form_->Form5;
    page_->ToolButton14->click();
    QVERIFY(dialog->isVisible() && !dialog->isModal());
    QCOMPARE(dialog->pos(), form_->pos() + QPoint(80, 120));
    QCOMPARE(dialog->ComboBox1->currentText(), QString("admin"));
    dialog->ComboBox1->setCurrentIndex(dialog->ComboBox1->findText("bob"));
    dialog->Button1->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{"MailBox_State(2,3,bob,null)"});
    QCOMPARE(form_->status(), QString("bobを空にしました"));
    QVERIFY(!dialog->isVisible());

    page_->ToolButton14->click();
    QCOMPARE(dialog->ComboBox1->currentText(), QString("admin"));
    dialog->Button2->click();
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
    QVERIFY(!dialog->isVisible());
}

void MailPageTest::editorMenu() {
    QStringList names;
    for (QAction* item : page_->PopupMenu2->actions()) names << item->objectName();
    QCOMPARE(names, QStringList({"N29", "N6", "N27", "N5", "N26", "N21", "N24", "N22", "N23", "N28",
                                 "N25"}));
    QPlainTextEdit* editor = page_->Memo4;
    auto enabled = [this] {
        page_->PopupMenu2->popup(QPoint(10, 10));
        QString states;
        for (QAction* item : {page_->N5, page_->N21, page_->N24, page_->N22, page_->N23})
            states += item->isEnabled() ? '1' : '0';
        page_->PopupMenu2->hide();
        return states;  // undo, cut, copy, paste, delete
    };
    QApplication::clipboard()->clear();
    QCOMPARE(enabled(), QString("00000"));
    QTest::keyClicks(editor, "hello world");
    QCOMPARE(enabled(), QString("10000"));
    page_->N25->trigger();
    QCOMPARE(enabled(), QString("11101"));
    page_->N24->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("hello world"));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(5);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QCOMPARE(enabled(), QString("11111"));
    page_->N23->trigger();
    QCOMPARE(editor->toPlainText(), QString("hello"));
    page_->N5->trigger();
    QCOMPARE(editor->toPlainText(), QString("hello world"));
    form_->setStatus("before");
    page_->N6->trigger();
    QCOMPARE(editor->toPlainText(), QString());
    QCOMPARE(form_->status(), QString("before"));
    QCOMPARE(fakeEngineTakeCalls(), Calls{});
}

void MailPageTest::shiftEnterBreaksTheLine() {
    QTest::keyClicks(page_->Memo4, "a");
    QTest::keyClick(page_->Memo4, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(page_->Memo4, "b");
    QTest::keyClick(page_->Memo4, Qt::Key_Return);
    QCOMPARE(page_->mailText(), QByteArray("a\r\nb\r\n"));
}

QTEST_MAIN(MailPageTest)
#include "mail_page_test.moc"

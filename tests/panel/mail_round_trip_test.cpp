// A mail file through the real engine: opened into the editor, sent three times to an account,
// message 3 shown in the editor, fetched over POP3 and saved, byte for byte the same all the way.
// labels: panel
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "panel/mail_page.h"
#include "panel/main_window.h"
#include "panel/new_account_dialog.h"
#include "panel/number_box.h"
#include "panel/send_dialog.h"
#include "panel/show_mail_dialog.h"
#include "tests/panel/modal_answers.h"
#include "tests/panel/panel_test_support.h"

namespace {

// Logs in and returns what RETR gives for the message, from the line after "+OK" to the final
// ".\r\n" included; empty when anything fails.
std::string retrieve(int port, const std::string& user, const std::string& password, int message) {
    panelTest::LineClient client(port);
    if (!client.connected() || client.readLine().rfind("+OK", 0) != 0) return {};
    for (const std::string& command :
         {"USER " + user, "PASS " + password, "RETR " + std::to_string(message)}) {
        if (!client.send(command + "\r\n") || client.readLine().rfind("+OK", 0) != 0) return {};
    }
    std::string text;
    for (std::string line = client.readLine(); !line.empty(); line = client.readLine()) {
        text += line;
        if (line == ".\r\n") break;
    }
    client.send("QUIT\r\n");
    client.readLine();
    return text;
}

}  // namespace

class MailRoundTripTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Marrowin")); }
    void sentShownFetchedAndSaved();
};

void MailRoundTripTest::sentShownFetchedAndSaved() {
    const int pop3Port = panelTest::freePort();
    auto form = createForms({QString::number(panelTest::freePort()), QString::number(pop3Port)});
    MailPage* page = form->TabSheet4;
    QTemporaryDir folder;

    TForm4* newAccount = form->Form4;
    newAccount->Edit1->setText("carol");
    newAccount->Edit2->setText("secret");
    newAccount->Button1->click();

    // UTF-8 headers and body, a no-break space, and a body line in Shift_JIS.
    const QByteArray file =
        "From: =?UTF-8?B?5pel5pys?= <a@kestrevane.localhost>\r\n"
        "Subject: \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\n"
        "\r\n"
        "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xC2\xA0world\r\n"
        "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\r\n"
        "..dot line\r\n"
        "last line\r\n";
    const QString source = folder.filePath("round.eml");
    {
        QFile out(source);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    }
    panelTest::chooseInNextFileDialog(source);
    page->ToolButton12->click();
    QCOMPARE(page->mailText(), file);

    page->ToolButton13->click();
    TForm2* send = form->Form2;
    send->SpinEdit1->setValue(3);
    send->ComboBox1->setCurrentIndex(send->ComboBox1->findText("carol"));
    send->Button1->click();
    QCOMPARE(form->status(), QString("メールをcarolに3通送信しました"));

    page->Memo4->clear();
    page->ToolButton15->click();
    TForm3* show = form->Form3;
    show->ComboBox1->setCurrentIndex(show->ComboBox1->findText("carol"));
    emit show->ComboBox1->activated(show->ComboBox1->currentIndex());
    QCOMPARE(show->SpinEdit1->maximum(), 3);
    show->SpinEdit1->setValue(3);
    show->Button1->click();
    QCOMPARE(form->status(), QString("3番目を表示しました"));

    // The engine stores the wire form: the dot line stuffed once more and ".\r\n" at the end, so a
    // POP3 client that takes the stuffing off gets the file back as it was.
    QByteArray stored = file + ".\r\n";
    stored.replace("\r\n..dot line", "\r\n...dot line");
    QCOMPARE(page->mailText(), stored);

    std::atomic<bool> done{false};
    std::string fetched;
    std::thread client([&] {
        fetched = retrieve(pop3Port, "carol", "secret", 3);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    client.join();
    QCOMPARE(QByteArray::fromStdString(fetched), stored);

    const QString saved = folder.filePath("saved.eml");
    panelTest::chooseInNextFileDialog(saved);
    page->ToolButton19->click();
    QFile in(saved);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), stored);
}

QTEST_MAIN(MailRoundTripTest)
#include "mail_round_trip_test.moc"

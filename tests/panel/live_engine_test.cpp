// The panel with the real engine, serving on free loopback ports: SYSTEM lines in the MAIN view,
// traffic in the SMTP view, transcripts while the SMTP view is detached, and a shutdown with a
// client still connected.
// labels: panel
#include <QApplication>
#include <QDirIterator>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "panel/config_page.h"
#include "panel/log_view.h"
#include "panel/main_window.h"
#include "tests/panel/panel_test_support.h"

namespace {

// Greets, quits and waits for the server to close.
std::thread quitSession(int port, std::atomic<bool>& done) {
    return std::thread([port, &done] {
        panelTest::LineClient client(port);
        if (client.connected() && !client.readLine().empty() && client.send("QUIT\r\n")) {
            client.readLine();
            client.readLine();  // end of stream
        }
        done = true;
    });
}

QSet<QString> smtpTranscripts() {
    QSet<QString> files;
    QDirIterator found(QCoreApplication::applicationDirPath() + "/log", {"*_SMTP.txt"}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (found.hasNext()) files.insert(found.next());
    return files;
}

const QString greeting = QStringLiteral("220 KestreVane Server ready ESMTP");

}  // namespace

class LiveEngineTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup() { form_.reset(); }
    void systemLinesInTheMainView();
    void trafficInTheSmtpView();
    void detachedSmtpLogWritesATranscript();
    void closingWithAClientConnected();
    void portInUseShownAsStopped();

  private:
    std::unique_ptr<TForm1> form_;
    int smtpPort_ = 0;
};

void LiveEngineTest::init() {
    smtpPort_ = panelTest::freePort();
    const int pop3Port = panelTest::freePort();
    form_ = createForms({QString::number(smtpPort_), QString::number(pop3Port)});
    QCOMPARE(form_->versionText(), QString("Ver 1.41"));
}

void LiveEngineTest::systemLinesInTheMainView() {
    form_->ToolButton3->click();
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   SMTP Server: ready$"));
    QTRY_VERIFY(!panelTest::lines(form_->Memo1).filter(line).isEmpty());
}

void LiveEngineTest::trafficInTheSmtpView() {
    std::atomic<bool> done{false};
    std::thread client = quitSession(smtpPort_, done);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    client.join();
    QTRY_VERIFY(panelTest::lines(form_->Memo2).contains("<<<<<<<<close>>>>>>>>"));
    const QStringList traffic = panelTest::lines(form_->Memo2);
    QCOMPARE(traffic.mid(0, 3),
             QStringList({"S:" + greeting, "C:QUIT", "S:221 2.0.0 Kestrevane closing connection"}));
    const QRegularExpression accepted(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d   SMTP accept\\.\\.\\."));
    QTRY_VERIFY(!panelTest::lines(form_->Memo1).filter(accepted).isEmpty());
}

void LiveEngineTest::detachedSmtpLogWritesATranscript() {
    QTest::mouseClick(form_->ToolButton4, Qt::LeftButton);
    const QSet<QString> before = smtpTranscripts();
    std::atomic<bool> done{false};
    std::thread client = quitSession(smtpPort_, done);
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);
    client.join();

    const QSet<QString> created = smtpTranscripts() - before;
    QCOMPARE(created.size(), 1);
    QFile transcript(*created.begin());
    QVERIFY(transcript.open(QIODevice::ReadOnly));
    QCOMPARE(transcript.readLine(), ("S:" + greeting + "\r\n").toUtf8());
    QCOMPARE(form_->Memo2->toPlainText(), QString());
}

// The session thread writes to the SMTP view until the end; destroying the window stops the
// servers and the views without waiting for it.
void LiveEngineTest::closingWithAClientConnected() {
    std::atomic<bool> stop{false};
    std::atomic<bool> talking{false};
    std::thread client([&] {
        panelTest::LineClient smtp(smtpPort_);
        if (!smtp.connected() || smtp.readLine(&stop).empty()) return;
        while (!stop && smtp.send("NOOP\r\n") && !smtp.readLine(&stop).empty()) talking = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(talking.load(), 20000);
    QVERIFY(panelTest::lines(form_->Memo2).contains("C:NOOP"));
    form_.reset();
    stop = true;
    client.join();
}

// The port of the running POP3 server cannot be opened for SMTP: the engine says so in the MAIN
// log, and the panel shows SMTP stopped instead of restarted.
void LiveEngineTest::portInUseShownAsStopped() {
    const QString port = form_->TabSheet5->Edit2->text();
    form_->TabSheet5->Edit1->setText(port);
    form_->N7->trigger();
    QVERIFY(form_->ToolButton2->isChecked());
    QCOMPARE(form_->status(), "SMTPサーバーを起動できません。ポート" + port + "は使用中です");
    const QRegularExpression failed("SMTP KestreVane accept port " + port + " failed: ");
    QTRY_VERIFY(!panelTest::lines(form_->Memo1).filter(failed).isEmpty());

    // On a free port the toggle starts it again.
    form_->TabSheet5->Edit1->setText(QString::number(smtpPort_));
    form_->ToolButton2->click();
    QVERIFY(!form_->ToolButton2->isChecked());
    QCOMPARE(form_->status(), QString("SMTPサーバーを起動しました"));
}

QTEST_MAIN(LiveEngineTest)
#include "live_engine_test.moc"

// The panel with the real engine, serving on free loopback ports: SYSTEM lines in the MAIN view,
// traffic in the SMTP view, transcripts while the SMTP view is detached, a shutdown with a client
// still connected, and TLS from the Config page (the engine's own certificate is made in a data
// folder of the test's own).
// labels: panel
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "panel/config_page.h"
#include "panel/log_view.h"
#include "panel/main_window.h"
#include "panel/tls_group.h"
#include "tests/panel/modal_answers.h"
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

// Says EHLO and keeps the reply's lines, then quits.
std::thread ehloSession(int port, QStringList& reply, std::atomic<bool>& done) {
    return std::thread([port, &reply, &done] {
        panelTest::LineClient smtp(port);
        if (smtp.connected() && !smtp.readLine().empty() && smtp.send("EHLO client.example\r\n")) {
            for (std::string line = smtp.readLine(); line.size() > 3; line = smtp.readLine()) {
                reply << QString::fromStdString(line).trimmed();
                if (line[3] == ' ') break;
            }
            smtp.send("QUIT\r\n");
            smtp.readLine();
        }
        done = true;
    });
}

}  // namespace

class LiveEngineTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void systemLinesInTheMainView();
    void trafficInTheSmtpView();
    void detachedSmtpLogWritesATranscript();
    void closingWithAClientConnected();
    void portInUseShownAsStopped();
    void certificateSavedAndStartTlsOffered();
    void unusablePairShownAsAFailedStart();

  private:
    QTemporaryDir dataHome_;
    std::unique_ptr<TForm1> form_;
    int smtpPort_ = 0;
};

void LiveEngineTest::initTestCase() {
    QVERIFY(dataHome_.isValid());
    qputenv("XDG_DATA_HOME", dataHome_.path().toLocal8Bit());
}

// The engine's TLS settings outlive a window; the next window takes them as the engine starts.
void LiveEngineTest::cleanup() {
    form_.reset();
    const marrowin::EngineClient engine;
    for (const auto server : {marrowin::Server::Smtp, marrowin::Server::Pop3}) {
        engine.setTlsMode(server, marrowin::TlsChoice::Off);
        engine.setImplicitTlsPort(server, 0);
    }
    engine.setTlsFiles("", "");
}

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

// The saved certificate is the engine's own, made in the data folder; a restart with STARTTLS
// chosen offers it in the EHLO reply.
void LiveEngineTest::certificateSavedAndStartTlsOffered() {
    TlsGroup* tls = form_->TabSheet5->Tls;
    const QString saved = dataHome_.filePath("client.pem");
    panelTest::chooseInNextFileDialog(saved);
    QTest::mouseClick(tls->CertificateSave, Qt::LeftButton);
    QCOMPARE(form_->status(), QString("証明書を保存しました"));
    QFile certificate(saved);
    QVERIFY(certificate.open(QIODevice::ReadOnly));
    QVERIFY(certificate.readAll().startsWith("-----BEGIN CERTIFICATE-----\n"));
    QVERIFY(QFile::exists(dataHome_.filePath("marrowin/tls/cert.pem")));
    std::string fingerprint;
    QVERIFY(marrowin::EngineClient().tlsFingerprint(fingerprint));
    QCOMPARE(tls->Fingerprint->toPlainText().remove('\n'), QString::fromStdString(fingerprint));

    for (const bool offered : {false, true}) {
        if (offered) {
            tls->smtp.mode->setCurrentIndex(1);
            form_->N7->trigger();
            QCOMPARE(form_->status(), QString("SMTPサーバーを再起動しました"));
        }
        QStringList reply;
        std::atomic<bool> done{false};
        std::thread client = ehloSession(smtpPort_, reply, done);
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 20000);  // the GUI thread serves the log meanwhile
        client.join();
        QVERIFY2(reply.size() > 1, qPrintable(reply.join('|')));
        QCOMPARE(reply.contains("250-STARTTLS"), offered);
    }
}

// A pair that cannot be loaded fails the start as a port in use does, and the TLS group says why.
void LiveEngineTest::unusablePairShownAsAFailedStart() {
    TlsGroup* tls = form_->TabSheet5->Tls;
    tls->CertificateFile->setText(dataHome_.filePath("missing.pem"));
    tls->KeyFile->setText(dataHome_.filePath("missing-key.pem"));
    tls->smtp.mode->setCurrentIndex(2);
    form_->N7->trigger();
    QVERIFY(form_->ToolButton2->isChecked());
    QCOMPARE(form_->status(), QString("SMTPサーバーを起動できません。証明書を使用できません"));
    const QString shown = tls->Fingerprint->toPlainText();
    QVERIFY2(shown.startsWith("証明書を使用できません: ") && shown.contains("missing.pem"),
             qPrintable(shown));
    QTRY_VERIFY(!panelTest::lines(form_->Memo1).filter("missing.pem").isEmpty());
}

QTEST_MAIN(LiveEngineTest)
#include "live_engine_test.moc"

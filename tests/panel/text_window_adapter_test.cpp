// The text-window adapter: what engine threads write reaches the view on the GUI thread, and a
// view can go away while engine threads still write to it.
// labels: panel
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "panel/text_window_adapter.h"
#include "platform/text_window.h"

class TextWindowAdapterTest : public QObject {
    Q_OBJECT
  private slots:
    void linesFromTheGuiThread_data();
    void linesFromTheGuiThread();
    void appendLeavesTheOperatorsSelection();
    void otherThreadsWaitUntilTheGuiThreadHasWritten();
    void viewDestroyedWhileThreadsWrite();
};

void TextWindowAdapterTest::linesFromTheGuiThread_data() {
    QTest::addColumn<QStringList>("appends");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF lines") << QStringList{"a\r\n", "b\r\n"} << "a\nb\n";
    QTest::newRow("prefix then line") << QStringList{"S:", "220 ready\r\n"} << "S:220 ready\n";
    QTest::newRow("CR LF split across two appends") << QStringList{"x\r", "\ny\r\n"} << "x\ny\n";
    QTest::newRow("CR then CR LF") << QStringList{"x\r", "\r\n"} << "x\n\n";
    QTest::newRow("lone CR and lone LF") << QStringList{"x\ry\nz"} << "x\ny\nz";
    QTest::newRow("empty text") << QStringList{"a", "", "b"} << "ab";
    QTest::newRow("8-bit text") << QStringList{"件名\r\n"} << "件名\n";
}

// On the GUI thread every request is carried out before the call returns.
void TextWindowAdapterTest::linesFromTheGuiThread() {
    QFETCH(QStringList, appends);
    QFETCH(QString, shown);
    QPlainTextEdit view;
    auto* adapter = new TextWindowAdapter(&view);
    for (const QString& text : appends)
        QCOMPARE(TextWindow_ReplaceSelection(adapter->handle(), text.toUtf8().constData()), 1);
    QCOMPARE(view.toPlainText(), shown);
    // The caret stays at the end, so scrolling to it follows the log.
    QCOMPARE(view.textCursor().position(), view.document()->characterCount() - 1);

    QCOMPARE(TextWindow_SetText(adapter->handle(), "one\r\ntwo"), 1);
    QCOMPARE(view.toPlainText(), QString("one\ntwo"));
}

void TextWindowAdapterTest::appendLeavesTheOperatorsSelection() {
    QPlainTextEdit view;
    view.setReadOnly(true);
    auto* adapter = new TextWindowAdapter(&view);
    TextWindow_ReplaceSelection(adapter->handle(), "first\r\n");
    QTextCursor selection(view.document());
    selection.setPosition(0);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);

    TextWindow_ReplaceSelection(adapter->handle(), "second\r\n");
    QCOMPARE(view.toPlainText(), QString("first\nsecond\n"));
    QCOMPARE(view.textCursor().selectedText(), QString("first"));
}

void TextWindowAdapterTest::otherThreadsWaitUntilTheGuiThreadHasWritten() {
    QPlainTextEdit view;
    auto* adapter = new TextWindowAdapter(&view);
    std::atomic<bool> returned{false};
    std::vector<bool> returnedBeforeChange;
    std::vector<bool> onGuiThread;
    connect(view.document(), &QTextDocument::contentsChanged, &view, [&] {
        returnedBeforeChange.push_back(returned.load());
        onGuiThread.push_back(QThread::currentThread() == qApp->thread());
    });
    const int32_t handle = adapter->handle();
    std::thread writer([&] {
        TextWindow_ReplaceSelection(handle, "from an engine thread\r\n");
        TextWindow_ScrollCaret(handle);
        TextWindow_SetText(handle, "replaced");
        returned = true;
    });
    QTRY_VERIFY(returned.load());
    writer.join();
    QCOMPARE(view.toPlainText(), QString("replaced"));
    QCOMPARE(onGuiThread, std::vector<bool>(onGuiThread.size(), true));
    QCOMPARE(returnedBeforeChange, std::vector<bool>(returnedBeforeChange.size(), false));
}

// Writers keep writing while the view is destroyed: the GUI thread does not wait for them, the
// writers waiting on it are released, and later requests find no window.
void TextWindowAdapterTest::viewDestroyedWhileThreadsWrite() {
    auto* view = new QPlainTextEdit;
    auto* adapter = new TextWindowAdapter(view);
    const int32_t handle = adapter->handle();
    std::atomic<int> served{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i) {
        writers.emplace_back([&] {
            while (TextWindow_ReplaceSelection(handle, "line\r\n") == 1) {
                TextWindow_ScrollCaret(handle);
                ++served;
            }
            ++finished;
        });
    }
    QTRY_VERIFY(served.load() >= 40);
    delete view;  // with requests of the writers still queued
    for (auto& writer : writers) writer.join();
    QCOMPARE(finished.load(), 4);
    QCOMPARE(TextWindow_ReplaceSelection(handle, "late"), 0);
    QCOMPARE(TextWindow_SetText(handle, "late"), 0);
    QCoreApplication::processEvents();  // a scroll scheduled before the view went must not run
}

QTEST_MAIN(TextWindowAdapterTest)
#include "text_window_adapter_test.moc"

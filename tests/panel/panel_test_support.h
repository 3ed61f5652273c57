// Helpers shared by the control panel tests.
#pragma once

#include <QString>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

class QPlainTextEdit;

namespace panelTest {

// A line-oriented TCP client for 127.0.0.1, meant to run on a thread of its own so that the GUI
// thread stays free to serve the engine's log writes.
class LineClient {
  public:
    explicit LineClient(int port);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connected() const { return connected_; }
    // One line with its CR LF, or empty when the connection ends or `stop` becomes true.
    std::string readLine(const std::atomic<bool>* stop = nullptr);
    bool send(const std::string& text);

  private:
    int fd_;
    bool connected_ = false;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0, then released).
int freePort();

// Answers the next modal message box with its default button once it appears, and records its
// title and text.
struct MessageBoxWatch {
    QString title;
    QString text;
    bool seen = false;
};
void closeNextMessageBox(MessageBoxWatch& watch);

// Runs the application's event loop: starts with `action`, returns the loop's exit code when the
// application quits. A guard ends a loop that never quits with -1 (the test then fails).
int runEventLoop(const std::function<void()>& action);

// The lines of a view, without the empty one after a final line break.
QStringList lines(const QPlainTextEdit* view);

}  // namespace panelTest

// Recorded engine calls print one to a line when a comparison fails.
template <>
inline char* QTest::toString(const std::vector<std::string>& calls) {
    std::string text = "\n";
    for (const auto& call : calls) text += "      " + call + "\n";
    return qstrdup(text.c_str());
}

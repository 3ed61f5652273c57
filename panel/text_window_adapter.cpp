#include "panel/text_window_adapter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSemaphore>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <deque>
#include <mutex>

#include "platform/text_window.h"

// What the platform registry hands back to us as the context of a window. An engine thread may
// hold this pointer a moment after the window was destroyed, so links are never freed: they live
// in one pool for the life of the process (a handful per run) and only their target is cleared.
struct TextWindowLink {
    std::mutex mutex;
    TextWindowAdapter* target = nullptr;  // guarded by mutex; cleared before the adapter dies
};

namespace {

std::mutex poolMutex;

TextWindowLink* newLink() {
    static auto* pool = new std::deque<TextWindowLink>;  // never destroyed, see above
    std::lock_guard lock(poolMutex);
    return &pool->emplace_back();
}

enum class Request { ReplaceSelection, ScrollCaret, SetText };

const QEvent::Type requestEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// One request carried to the GUI thread. Its sender waits on the semaphore, which is released when
// the event is destroyed: after it was served, or unserved when its adapter died with it queued.
class RequestEvent : public QEvent {
  public:
    RequestEvent(Request request, const char* text, QSemaphore* done)
        : QEvent(requestEventType), request(request), text(text ? text : ""), done_(done) {}
    ~RequestEvent() override { done_->release(); }

    const Request request;
    const QByteArray text;

  private:
    QSemaphore* done_;
};

void serve(TextWindowAdapter* adapter, Request request, const char* text) {
    switch (request) {
        case Request::ReplaceSelection:
            adapter->replaceSelection(text);
            break;
        case Request::ScrollCaret:
            adapter->scrollCaret();
            break;
        case Request::SetText:
            adapter->setText(text);
            break;
    }
}

void carry(void* context, Request request, const char* text) {
    auto* link = static_cast<TextWindowLink*>(context);
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // The adapter is destroyed on this thread only, so it cannot go away during the call.
        TextWindowAdapter* adapter;
        {
            std::lock_guard lock(link->mutex);
            adapter = link->target;
        }
        if (adapter) serve(adapter, request, text);
        return;
    }
    QSemaphore done;
    {
        // Posting under the lock means the adapter cannot die between the check and the post;
        // the wait happens outside it, so the GUI thread never waits for this thread.
        std::lock_guard lock(link->mutex);
        if (!link->target) return;
        QCoreApplication::postEvent(link->target, new RequestEvent(request, text, &done));
    }
    done.acquire();
}

void replaceSelectionRequest(void* context, const char* text) {
    carry(context, Request::ReplaceSelection, text);
}
void scrollCaretRequest(void* context) {
    carry(context, Request::ScrollCaret, nullptr);
}
void setTextRequest(void* context, const char* text) {
    carry(context, Request::SetText, text);
}

}  // namespace

TextWindowAdapter::TextWindowAdapter(QPlainTextEdit* view, Decoder decode)
    : QObject(view), view_(view), decode_(decode), link_(newLink()) {
    refresh_.setSingleShot(true);
    refresh_.setInterval(30);
    connect(&refresh_, &QTimer::timeout, this, &TextWindowAdapter::refresh);
    {
        std::lock_guard lock(link_->mutex);
        link_->target = this;
    }
    handle_ = TextWindow_Create(replaceSelectionRequest, scrollCaretRequest, setTextRequest, link_);
}

TextWindowAdapter::~TextWindowAdapter() {
    {
        std::lock_guard lock(link_->mutex);
        link_->target = nullptr;  // no request is queued for us after this
    }
    // TextWindow_Destroy waits for engine threads still inside our callbacks, and those wait for
    // their queued requests: deleting the requests first releases their senders, so the destroy
    // cannot wait for this thread.
    QCoreApplication::removePostedEvents(this, requestEventType);
    TextWindow_Destroy(handle_);
}

bool TextWindowAdapter::event(QEvent* event) {
    if (event->type() != requestEventType) return QObject::event(event);
    auto* request = static_cast<RequestEvent*>(event);
    serve(this, request->request, request->text.constData());
    return true;
}

QString TextWindowAdapter::toLines(const char* text) {
    QString lines = decode_ ? decode_(text) : QString::fromLocal8Bit(text);
    if (lines.isEmpty()) return lines;
    if (pendingLineFeed_ && lines.front() == QLatin1Char('\n')) lines.remove(0, 1);
    pendingLineFeed_ = lines.endsWith(QLatin1Char('\r'));
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

// Text is always added at the end, and the operator's caret and selection in the view are left
// alone (a caret at the end moves along with the text). Appending at the caret instead would
// write engine lines into the middle of the log wherever the operator last clicked.
void TextWindowAdapter::replaceSelection(const char* text) {
    if (!view_) return;
    QString lines = toLines(text);
    if (lines.isEmpty()) return;
    holdPainting();
    QTextCursor end(view_->document());
    end.movePosition(QTextCursor::End);
    end.insertText(lines);
}

void TextWindowAdapter::scrollCaret() {
    if (!view_) return;
    holdPainting();
    scrollPending_ = true;
}

void TextWindowAdapter::setText(const char* text) {
    if (!view_) return;
    holdPainting();
    pendingLineFeed_ = false;
    view_->setPlainText(toLines(text));
}

// An engine thread waits for each request, so under heavy logging every request gets a turn of
// the event loop of its own, and painting the view after each would cost far more than the
// change. Painting and scrolling are held back for a moment instead and done once for all the
// changes of that moment.
void TextWindowAdapter::holdPainting() {
    if (refresh_.isActive()) return;
    view_->setUpdatesEnabled(false);
    refresh_.start();
}

void TextWindowAdapter::refresh() {
    if (!view_) return;
    view_->setUpdatesEnabled(true);
    if (scrollPending_) view_->ensureCursorVisible();
    scrollPending_ = false;
}

// Makes a QPlainTextEdit a text window that engine threads can write to (platform/text_window.h).
#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>

class QPlainTextEdit;
class QEvent;

struct TextWindowLink;

// Registers a view with TextWindow_Create and carries out the three window requests on the GUI
// thread: at once when the caller is the GUI thread, otherwise by a posted event that the caller
// waits for. The adapter is a child of its view and dies with it; a request that arrives after that
// finds no adapter and does nothing, and a request still waiting in the queue is released unserved.
class TextWindowAdapter : public QObject {
    Q_OBJECT
  public:
    // How the engine's 8-bit text becomes the view's text; UTF-8 unless given.
    using Decoder = QString (*)(QByteArrayView text);

    explicit TextWindowAdapter(QPlainTextEdit* view, Decoder decode = nullptr);
    ~TextWindowAdapter() override;

    // The handle the engine is given for this view.
    int32_t handle() const { return handle_; }

    // The three requests, on the GUI thread. Text arrives as the engine's 8-bit text; CR LF, lone
    // CR and lone LF all become one line break.
    void replaceSelection(const char* text);
    void scrollCaret();
    void setText(const char* text);

  protected:
    bool event(QEvent* event) override;

  private:
    QString toLines(const char* text);
    void holdPainting();
    void refresh();

    QPointer<QPlainTextEdit> view_;
    Decoder decode_;
    TextWindowLink* link_;
    int32_t handle_ = 0;
    bool pendingLineFeed_ = false;  // the last append ended in CR: a leading LF is its pair
    bool scrollPending_ = false;
    QTimer refresh_;  // ends a hold on painting
};

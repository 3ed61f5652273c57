// A live log view: a read-only text view that the engine appends to from its own threads.
#pragma once

#include <QPlainTextEdit>
#include <cstdint>

class QMenu;
class TextWindowAdapter;

class LogView : public QPlainTextEdit {
    Q_OBJECT
  public:
    LogView(const QString& name, const QColor& textColor, QMenu* popupMenu, QWidget* parent);

    // The handle given to Server_Log for this view.
    int32_t textWindow() const;

    void setBackgroundColor(const QColor& color);
    void setTextColor(const QColor& color);

  private:
    TextWindowAdapter* adapter_;
};

#include "panel/log_view.h"

#include <QMenu>

#include "panel/look.h"
#include "panel/text_window_adapter.h"

LogView::LogView(const QString& name, const QColor& textColor, QMenu* popupMenu, QWidget* parent)
    : QPlainTextEdit(parent), adapter_(new TextWindowAdapter(this)) {
    setObjectName(name);
    setReadOnly(true);
    // A log only grows; an undo history of it would only cost memory.
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Long lines wrap, so there is never anything to scroll sideways: no empty scroll bar.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setCursor(Qt::ArrowCursor);
    setBackgroundColor(look::gray);
    setTextColor(textColor);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this, popupMenu](const QPoint& at) { popupMenu->popup(viewport()->mapToGlobal(at)); });
}

int32_t LogView::textWindow() const {
    return adapter_->handle();
}

void LogView::setBackgroundColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::Base, color);
    setPalette(colors);
}

void LogView::setTextColor(const QColor& color) {
    QPalette colors = palette();
    colors.setColor(QPalette::Text, color);
    setPalette(colors);
}

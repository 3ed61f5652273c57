#include "panel/link_label.h"

#include <QMouseEvent>

LinkLabel::LinkLabel(const char* name, const QString& text, const QColor& color, bool underline,
                     const QString& tip, QWidget* parent)
    : QLabel(text, parent) {
    setObjectName(QLatin1String(name));
    setCursor(Qt::PointingHandCursor);
    setToolTip(tip);
    QPalette colors = palette();
    colors.setColor(QPalette::WindowText, color);
    setPalette(colors);
    if (underline) {
        QFont underlined;  // only the underline is set; the rest comes from the parent
        underlined.setUnderline(true);
        setFont(underlined);
    }
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

#include "panel/dialog_parts.h"

#include <QPoint>

#include "panel/look.h"

namespace dialogParts {

void frame(QDialog* dialog, const char* name, const QString& title, QSize size) {
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setWindowTitle(title);
    dialog->setFont(look::windowFont());
    dialog->setFixedSize(size);
    // A fixed-size dialog: a title and a close button, nothing to minimise or maximise.
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

void showBeside(QDialog* dialog, const QWidget* owner) {
    dialog->move(owner->pos() + QPoint(80, 120));
    dialog->show();
}

}  // namespace dialogParts

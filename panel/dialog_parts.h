// What the panel's small dialogs share: their frame, their widgets named and placed as laid out,
// and where they appear.
#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>
#include <QString>

namespace dialogParts {

// Names the dialog, titles it, gives it the window font and fixes its size.
void frame(QDialog* dialog, const char* name, const QString& title, QSize size);

// `widget` with its object name at its place; returned for the dialog's member.
template <typename Widget>
Widget* placed(Widget* widget, const char* name, const QRect& place) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(place);
    return widget;
}

// Moves the dialog to its place beside the main window and shows it, without blocking the window.
void showBeside(QDialog* dialog, const QWidget* owner);

}  // namespace dialogParts

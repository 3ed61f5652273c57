// The tool bar at the top of the MAIL and Account pages, with picture buttons wired to handlers.
#pragma once

#include <QString>
#include <QToolBar>
#include <QToolButton>

#include "panel/tool_pictures.h"

namespace pageToolBar {

QToolBar* create(QWidget* page, const char* name);
QToolButton* addButton(QToolBar* bar, const char* name, int picture, const QString& tip);

// A button whose click runs handler on page.
template <typename Page>
QToolButton* addButton(QToolBar* bar, Page* page, const char* name, int picture, const QString& tip,
                       void (Page::*handler)()) {
    QToolButton* button = addButton(bar, name, picture, tip);
    QObject::connect(button, &QToolButton::clicked, page, handler);
    return button;
}

}  // namespace pageToolBar

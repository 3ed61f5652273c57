/*
 * Builds the page tool bars: a fixed 41-pixel bar that cannot be moved or floated, holding 39 x 38
 * auto-raise buttons with 32-pixel tool pictures and tool tips.
 */
#include "panel/page_tool_bar.h"

namespace pageToolBar {

QToolBar* create(QWidget* page, const char* name) {
    auto* bar = new QToolBar(page);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(41);
    bar->setIconSize(QSize(32, 32));
    bar->setMovable(false);
    bar->setFloatable(false);
    return bar;
}

QToolButton* addButton(QToolBar* bar, const char* name, int picture, const QString& tip) {
    auto* button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(39, 38);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setIcon(toolPictures::icon(picture));
    button->setToolTip(tip);
    bar->addWidget(button);
    return button;
}

}  // namespace pageToolBar

#include "panel/main_status_bar.h"

#include <QLabel>

namespace {

// A sunken panel with a little room for the text, as status bar panels are drawn.
QLabel* panel(QStatusBar* bar, int width) {
    auto* label = new QLabel(bar);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setIndent(4);
    label->setMinimumWidth(width);
    return label;
}

}  // namespace

// The status panel takes what width is left, so a long status shows as much as the window allows.
MainStatusBar::MainStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("StatusBar1"));
    setSizeGripEnabled(false);
    versionPanel_ = panel(this, 60);
    versionPanel_->setMaximumWidth(60);
    statusPanel_ = panel(this, 350);
    statusPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(versionPanel_);
    addWidget(statusPanel_, 1);
}

void MainStatusBar::showVersion(int version) {
    versionPanel_->setText(QStringLiteral("Ver ") + QString::number(version / 1000.0, 'g', 15));
}

QString MainStatusBar::versionText() const {
    return versionPanel_->text();
}

// The whole text also shows as the panel's tip, for when the window is too narrow for it.
void MainStatusBar::setStatus(const QString& text) {
    statusPanel_->setText(text);
    statusPanel_->setToolTip(text);
}

QString MainStatusBar::status() const {
    return statusPanel_->text();
}

#include "panel/color_page.h"

ColorPage::ColorPage(QWidget* parent) : QWidget(parent) {}

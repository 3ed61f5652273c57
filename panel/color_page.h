// The "Color" page: colours and fonts of the log views, the window's transparency, About.
#pragma once

#include <QWidget>

class ColorPage : public QWidget {
    Q_OBJECT
  public:
    explicit ColorPage(QWidget* parent);
};

// The show-mail dialog: fetches one stored message of an account into the MAIL editor.
#pragma once

#include <QDialog>

class TForm3 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm3(QWidget* owner);
};

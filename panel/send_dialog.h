// The send dialog: puts the MAIL editor's text into an account's mailbox n times.
#pragma once

#include <QDialog>

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* owner);
};

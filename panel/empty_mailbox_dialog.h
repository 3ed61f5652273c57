// The empty-mailbox dialog: empties an account's mailbox.
#pragma once

#include <QDialog>

class TForm5 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm5(QWidget* owner);
};

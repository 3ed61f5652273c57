// The "MAIL" page: a workbench for one raw mail (editor, open, save, send to a mailbox, show).
#pragma once

#include <QWidget>

class QPlainTextEdit;
class TextWindowAdapter;

class MailPage : public QWidget {
    Q_OBJECT
  public:
    explicit MailPage(QWidget* parent);

    QPlainTextEdit* Memo4;  // the mail editor; MailBox_Get writes into it through its text window
    TextWindowAdapter* Memo4Window;
};

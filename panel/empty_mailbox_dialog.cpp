#include "panel/empty_mailbox_dialog.h"

#include "panel/look.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm5::TForm5(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TForm5"));
    setWindowTitle(QStringLiteral("メール消去"));
    setFont(look::windowFont());
    setFixedSize(211, 96);
}

#include "panel/show_mail_dialog.h"

#include "panel/look.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm3::TForm3(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("メール表示"));
    setFont(look::windowFont());
    setFixedSize(204, 112);
}

#include "panel/new_account_dialog.h"

#include "panel/look.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm4::TForm4(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("新規アカウント作成"));
    setFont(look::windowFont());
    setFixedSize(284, 112);
}

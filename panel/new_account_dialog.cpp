/*
 * A reusable dialog for adding an account, with user and password fields and OK and Cansel
 * buttons. OK accepts only two filled fields and a user name other than accountNames::defaultUser.
 * It then emits accountEntered with the UTF-8 bytes and a status text, and hides and clears itself
 * the way Cansel does. reject sends Escape and closing the window through that same path, so the
 * next opening always starts empty.
 */
#include "panel/new_account_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "panel/account_names.h"
#include "panel/dialog_parts.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm4::TForm4(QWidget* owner) : QDialog(owner), owner_(owner) {
    dialogParts::frame(this, "TForm4", QStringLiteral("新規アカウント作成"), {284, 112});

    Label1 =
        dialogParts::placed(new QLabel(QStringLiteral("USER"), this), "Label1", {16, 15, 40, 16});
    Edit1 = dialogParts::placed(new QLineEdit(this), "Edit1", {60, 12, 208, 22});
    Label2 =
        dialogParts::placed(new QLabel(QStringLiteral("PASS"), this), "Label2", {16, 45, 40, 16});
    Edit2 = dialogParts::placed(new QLineEdit(this), "Edit2", {60, 42, 208, 22});
    Button1 = dialogParts::placed(new QPushButton(QStringLiteral("OK"), this), "Button1",
                                  {92, 77, 81, 25});
    Button2 = dialogParts::placed(new QPushButton(QStringLiteral("Cansel"), this), "Button2",
                                  {187, 77, 81, 25});
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
}

void TForm4::showBesideOwner() {
    dialogParts::showBeside(this, owner_);
    Edit1->setFocus();
}

// Only the exact name "admin" is refused here: "Admin" is another account to the engine.
void TForm4::Button1Click() {
    const QString user = Edit1->text();
    const QString password = Edit2->text();
    // A refused entry emits nothing and leaves the dialog open with its text as typed.
    if (user.isEmpty() || password.isEmpty() || user == QLatin1String(accountNames::defaultUser))
        return;
    emit accountEntered(user.toUtf8(), password.toUtf8());
    emit statusMessage(QStringLiteral("アカウント") + user + QStringLiteral("を追加しました"));
    Button2Click();
}

// Empty again, with the next name going into USER.
void TForm4::Button2Click() {
    // The dialog is only hidden, never destroyed, so the same object is shown again by
    // showBesideOwner.
    hide();
    Edit1->clear();
    Edit2->clear();
    Edit1->setFocus();
}

void TForm4::reject() {
    Button2Click();
}

#include "panel/empty_mailbox_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "panel/account_name_list.h"
#include "panel/account_names.h"
#include "panel/dialog_parts.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm5::TForm5(AccountNameList* names, QWidget* owner)
    : QDialog(owner), owner_(owner), names_(names) {
    dialogParts::frame(this, "TForm5", QStringLiteral("メール消去"), {211, 96});

    Label1 = dialogParts::placed(new QLabel(QStringLiteral("メールボックスを空にします"), this),
                                 "Label1", {16, 10, 180, 16});
    ComboBox1 = dialogParts::placed(new QComboBox(this), "ComboBox1", {16, 32, 179, 22});
    Button1 = dialogParts::placed(new QPushButton(QStringLiteral("OK"), this), "Button1",
                                  {16, 63, 81, 25});
    Button2 = dialogParts::placed(new QPushButton(QStringLiteral("Cansel"), this), "Button2",
                                  {114, 63, 81, 25});
    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm5::Button2Click);

    accountNames::setItems(ComboBox1, names_->names());
}

void TForm5::showBesideOwner() {
    accountNames::setItems(ComboBox1, names_->names());
    accountNames::choose(ComboBox1, accountNames::defaultUser);
    dialogParts::showBeside(this, owner_);
}

void TForm5::Button1Click() {
    if (ComboBox1->currentIndex() >= 0) emit mailboxEmptyAsked(accountNames::chosen(ComboBox1));
    hide();
}

void TForm5::Button2Click() {
    hide();
}

void TForm5::reject() {
    Button2Click();
}

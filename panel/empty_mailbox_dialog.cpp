#include "panel/empty_mailbox_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "panel/account_names.h"
#include "panel/account_page.h"
#include "panel/dialog_parts.h"
#include "panel/main_window.h"
#include "panel/send_dialog.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm5::TForm5(TForm1* owner) : QDialog(owner), owner_(owner) {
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

    accountNames::setItems(ComboBox1, owner_->Form2->names());
}

void TForm5::showBesideOwner() {
    accountNames::setItems(ComboBox1, owner_->Form2->names());
    accountNames::choose(ComboBox1, accountNames::defaultUser);
    dialogParts::showBeside(this, owner_);
}

void TForm5::Button1Click() {
    if (ComboBox1->currentIndex() >= 0)
        owner_->TabSheet6->ClearMailbox(accountNames::chosen(ComboBox1));
    hide();
}

void TForm5::Button2Click() {
    hide();
}

void TForm5::reject() {
    Button2Click();
}

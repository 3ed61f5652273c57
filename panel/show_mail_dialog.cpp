#include "panel/show_mail_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "panel/account_name_list.h"
#include "panel/account_names.h"
#include "panel/dialog_parts.h"
#include "panel/number_box.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm3::TForm3(AccountNameList* names, int32_t editorWindow, QWidget* owner)
    : QDialog(owner), owner_(owner), names_(names), editorWindow_(editorWindow) {
    dialogParts::frame(this, "TForm3", QStringLiteral("メール表示"), {204, 112});

    Label1 = dialogParts::placed(new QLabel(QStringLiteral("表示する番号"), this), "Label1",
                                 {16, 14, 80, 16});
    SpinEdit1 = dialogParts::placed(new NumberBox(this), "SpinEdit1", {104, 10, 84, 22});
    SpinEdit1->setRange(1, 1);
    SpinEdit1->setValue(1);
    SpinEdit1->hide();
    Label2 =
        dialogParts::placed(new QLabel(QStringLiteral("なし"), this), "Label2", {108, 14, 60, 16});
    Label2->hide();
    ComboBox1 = dialogParts::placed(new QComboBox(this), "ComboBox1", {16, 42, 172, 22});
    Button1 = dialogParts::placed(new QPushButton(QStringLiteral("OK"), this), "Button1",
                                  {16, 77, 81, 25});
    Button2 = dialogParts::placed(new QPushButton(QStringLiteral("Cansel"), this), "Button2",
                                  {107, 77, 81, 25});
    // Every choice of the operator counts again, also choosing the same account.
    connect(ComboBox1, &QComboBox::activated, this, &TForm3::ComboBox1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);

    accountNames::setItems(ComboBox1, names_->names());
}

void TForm3::showBesideOwner() {
    SpinEdit1->setMaximum(1);
    accountNames::setItems(ComboBox1, names_->names());
    accountNames::choose(ComboBox1, accountNames::defaultUser);
    ComboBox1Change();
    dialogParts::showBeside(this, owner_);
}

void TForm3::ComboBox1Change() {
    count_ = 0;
    if (ComboBox1->currentIndex() >= 0) {
        const QByteArray account = accountNames::chosen(ComboBox1);
        count_ = engine_.countMessages(account.constData());
    }
    if (count_ <= 0) {
        emit statusMessage(QStringLiteral("メールが存在しません"));
        SpinEdit1->hide();
        Label2->show();
    } else if (count_ == 1) {
        SpinEdit1->setValue(1);
        SpinEdit1->hide();
        Label2->hide();
    } else {
        Label2->hide();
        SpinEdit1->setRange(1, count_);
        SpinEdit1->setValue(1);
        SpinEdit1->show();
    }
}

void TForm3::Button1Click() {
    if (count_ >= 1 && ComboBox1->currentIndex() >= 0) {
        const int number = count_ == 1 ? 1 : SpinEdit1->number();
        const QByteArray account = accountNames::chosen(ComboBox1);
        engine_.showMessage(account.constData(), number - 1, editorWindow_);
        emit statusMessage(QStringLiteral("%1番目を表示しました").arg(number));
    }
    Button2Click();
}

void TForm3::Button2Click() {
    hide();
    SpinEdit1->setValue(1);
}

void TForm3::reject() {
    Button2Click();
}

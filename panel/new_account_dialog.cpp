#include "panel/new_account_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "panel/account_names.h"
#include "panel/account_page.h"
#include "panel/look.h"
#include "panel/main_window.h"

// Created hidden at program start and only shown and hidden afterwards.
TForm4::TForm4(TForm1* owner) : QDialog(owner), owner_(owner) {
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("新規アカウント作成"));
    setFont(look::windowFont());
    setFixedSize(284, 112);

    Label1 = new QLabel(QStringLiteral("USER"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 15, 40, 16);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(60, 12, 208, 22);
    Label2 = new QLabel(QStringLiteral("PASS"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(16, 45, 40, 16);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(60, 42, 208, 22);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(92, 77, 81, 25);
    Button2 = new QPushButton(QStringLiteral("Cansel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(187, 77, 81, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm4::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm4::Button2Click);
}

void TForm4::showBesideOwner() {
    move(owner_->pos() + QPoint(80, 120));
    show();
}

// Only the exact name "admin" is refused here: "Admin" is another account to the engine.
void TForm4::Button1Click() {
    const QString user = Edit1->text();
    const QString password = Edit2->text();
    if (user.isEmpty() || password.isEmpty() || user == QLatin1String(accountNames::defaultUser))
        return;
    owner_->TabSheet6->SetAccount(user.toUtf8(), password.toUtf8());
    owner_->setStatus(QStringLiteral("アカウント") + user + QStringLiteral("を追加しました"));
    Button2Click();
}

void TForm4::Button2Click() {
    hide();
    Edit1->clear();
    Edit2->clear();
}

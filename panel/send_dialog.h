// The send dialog: puts the MAIL editor's text into an account's mailbox n times. Its account
// chooser also holds the panel's shared list of account names, which the Account page keeps and
// the other dialogs copy.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>

#include "marrowin/engine_client.h"

class QComboBox;
class QLabel;
class QPushButton;
class NumberBox;
class TForm1;

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm2(TForm1* owner);

    // The shared name list: one sorted entry per account name.
    bool holdsName(const QByteArray& name) const;
    void addName(const QByteArray& name);
    void removeName(const QByteArray& name);
    QList<QByteArray> names() const;

    // Placed beside the main window and shown, without blocking it.
    void showBesideOwner();

    QLabel* Label1;
    NumberBox* SpinEdit1;  // how many times, 1 to 100
    QComboBox* ComboBox1;  // the account; its items are the shared name list
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cansel

  public slots:
    void Button1Click();
    void Button2Click();

    // Escape and the title bar's close button leave the dialog as Cansel does.
    void reject() override;

  private:
    void reset();

    TForm1* owner_;
    marrowin::EngineClient engine_;
};

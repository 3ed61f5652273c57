// The send dialog: puts the MAIL editor's text into an account's mailbox n times. Its account
// chooser follows the panel's shared list of account names as the Account page changes it.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <functional>

#include "marrowin/engine_client.h"

class QComboBox;
class QLabel;
class QPushButton;
class AccountNameList;
class NumberBox;

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    // The text to send, as the engine gets it, when OK is pressed.
    using MailText = std::function<QByteArray()>;

    TForm2(AccountNameList* names, MailText mailText, QWidget* owner);

    // The names the chooser offers, in its order.
    QList<QByteArray> names() const;

    // Placed beside the main window and shown, without blocking it.
    void showBesideOwner();

    QLabel* Label1;
    NumberBox* SpinEdit1;  // how many times, 1 to 100
    QComboBox* ComboBox1;  // the account; its items are the shared name list
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cansel

  signals:
    // The outcome of a send, for the status bar.
    void statusMessage(const QString& text);

  public slots:
    void Button1Click();
    void Button2Click();

    // Escape and the title bar's close button leave the dialog as Cansel does.
    void reject() override;

  private:
    void reset();

    QWidget* owner_;
    MailText mailText_;
    marrowin::EngineClient engine_;
};

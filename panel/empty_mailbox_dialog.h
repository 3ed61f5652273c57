// The empty-mailbox dialog: empties an account's mailbox.
#pragma once

#include <QByteArray>
#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class AccountNameList;

class TForm5 : public QDialog {
    Q_OBJECT
  public:
    TForm5(AccountNameList* names, QWidget* owner);

    // Takes the shared name list, chooses "admin" and shows the dialog beside the main window,
    // without blocking it.
    void showBesideOwner();

    QLabel* Label1;
    QComboBox* ComboBox1;
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cansel

  signals:
    // OK with an account chosen: its mailbox is to be emptied.
    void mailboxEmptyAsked(const QByteArray& user);

  public slots:
    void Button1Click();
    void Button2Click();

    // Escape and the title bar's close button leave the dialog as Cansel does.
    void reject() override;

  private:
    QWidget* owner_;
    AccountNameList* names_;
};

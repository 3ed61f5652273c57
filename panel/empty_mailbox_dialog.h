// The empty-mailbox dialog: empties an account's mailbox.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class TForm1;

class TForm5 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm5(TForm1* owner);

    // Takes the shared name list, chooses "admin" and shows the dialog beside the main window,
    // without blocking it.
    void showBesideOwner();

    QLabel* Label1;
    QComboBox* ComboBox1;
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cansel

  public slots:
    void Button1Click();
    void Button2Click();

    // Escape and the title bar's close button leave the dialog as Cansel does.
    void reject() override;

  private:
    TForm1* owner_;
};

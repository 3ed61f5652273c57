// The new-account dialog of the Account page.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TForm1;

class TForm4 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm4(TForm1* owner);

    // Placed beside the main window and shown, without blocking it.
    void showBesideOwner();

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;      // user name
    QLineEdit* Edit2;      // password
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

// The new-account dialog of the Account page.
#pragma once

#include <QByteArray>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TForm4 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm4(QWidget* owner);

    // Placed beside the main window and shown, without blocking it.
    void showBesideOwner();

    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* Edit1;      // user name
    QLineEdit* Edit2;      // password
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cansel

  signals:
    // OK with both fields filled: the account to register, then the status bar's text.
    void accountEntered(const QByteArray& user, const QByteArray& password);
    void statusMessage(const QString& text);

  public slots:
    void Button1Click();
    void Button2Click();

    // Escape and the title bar's close button leave the dialog as Cansel does.
    void reject() override;

  private:
    QWidget* owner_;
};

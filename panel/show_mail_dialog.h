// The show-mail dialog: fetches one stored message of an account into the MAIL editor.
#pragma once

#include <QDialog>
#include <cstdint>

#include "marrowin/engine_client.h"

class QComboBox;
class QLabel;
class QPushButton;
class AccountNameList;
class NumberBox;

class TForm3 : public QDialog {
    Q_OBJECT
  public:
    // The message chosen replaces the text of `editorWindow` (the MAIL editor's text window).
    TForm3(AccountNameList* names, int32_t editorWindow, QWidget* owner);

    // Takes the shared name list, chooses "admin", counts its messages and shows the dialog
    // beside the main window, without blocking it.
    void showBesideOwner();

    QLabel* Label1;
    NumberBox* SpinEdit1;  // which message, 1 to the count; shown for two messages or more
    QLabel* Label2;        // "なし": shown when the account has no message
    QComboBox* ComboBox1;
    QPushButton* Button1;  // OK
    QPushButton* Button2;  // Cansel

  signals:
    // The outcome of a choice, for the status bar.
    void statusMessage(const QString& text);

  public slots:
    void ComboBox1Change();
    void Button1Click();
    void Button2Click();

    // Escape and the title bar's close button leave the dialog as Cansel does.
    void reject() override;

  private:
    QWidget* owner_;
    AccountNameList* names_;
    int32_t editorWindow_;
    marrowin::EngineClient engine_;
    int32_t count_ = 0;  // messages of the chosen account when it was chosen
};

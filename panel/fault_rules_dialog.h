// The fault rules dialog: the rules both servers follow (one a line) and the seed of their chance=
// draws. The engine takes them as a whole, for sessions that start afterwards; the dialog keeps the
// text last taken for its next opening.
#pragma once

#include <QDialog>
#include <QString>

#include "marrowin/engine_client.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class NumberBox;

class FaultRulesDialog : public QDialog {
    Q_OBJECT
  public:
    explicit FaultRulesDialog(QWidget* owner);

    // Shows the rules and seed last applied (unless the dialog is open already) beside the main
    // window, without blocking it.
    void showBesideOwner();

    QLabel* Hint;
    QPlainTextEdit* RulesText;
    NumberBox* Seed;
    QPushButton* ApplyButton;
    QPushButton* ClearButton;
    QPushButton* CloseButton;

  signals:
    // The outcome of an apply or a clear, for the status bar.
    void statusMessage(const QString& text);

  public slots:
    void apply();
    void clearRules();

  private:
    // True when the engine took `text`; otherwise an error box has given the reason.
    bool sendRules(const QString& text);
    void applied(const QString& text);

    QWidget* owner_;
    marrowin::EngineClient engine_;
    QString appliedText_;
    int appliedSeed_ = 0;
};

// How many rules a text holds that the engine has taken: its lines that are neither blank nor
// comments starting with '#'.
int faultRuleCount(const QString& text);

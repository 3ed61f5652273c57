// The "Account" page: the accounts given to the engine. The page keeps only what it shows and the
// shared list of account names; the engine keeps the accounts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>
#include <optional>

#include "marrowin/engine_client.h"

class QAction;
class QFileDialog;
class QMenu;
class QTableWidget;
class QToolBar;
class QToolButton;
class AccountNameList;

class AccountPage : public QWidget {
    Q_OBJECT
  public:
    // The page keeps `names` in step with its list; the mail files it sends are chosen in
    // `mailFiles`.
    AccountPage(AccountNameList* names, QFileDialog* mailFiles, QWidget* parent);

    // The one account every run starts with, shown on the page and registered with the engine.
    void addDefaultAccount();

    // Registration shared by the new-account dialog and the import: a name the engine takes is
    // added to the list and to the shared name list, or, when it is listed, its row shows the new
    // password.
    void SetAccount(const QByteArray& user, const QByteArray& password);
    void ClearMailbox(const QByteArray& user);

    // The user of the selected row.
    std::optional<QByteArray> selectedUser() const;
    // The row of a user (compared byte for byte), or -1.
    int rowOf(const QByteArray& user) const;

    QToolBar* ToolBar3;
    QToolButton* ToolButton16;  // import
    QToolButton* ToolButton17;  // new account
    QToolButton* ToolButton18;  // delete

    QTableWidget* ListView1;  // USER and PASSWORD, sorted by USER

    QMenu* PopupMenu3;
    QAction* N30;  // 新規追加
    QAction* N31;  // 削除
    QAction* N32;  // 読み込み
    QAction* N33;
    QAction* N34;  // メール送信
    QAction* N35;  // クリア

    QFileDialog* OpenDialog2;  // the account file of the import

  signals:
    // The outcome of the operator's action, for the status bar.
    void statusMessage(const QString& text);
    // "新規追加": the new-account dialog is wanted.
    void newAccountAsked();

  public slots:
    void ToolButton16Click();
    void ToolButton17Click();
    void ToolButton18Click();
    void PopupMenu3Popup();
    void N34Click();
    void N35Click();

  private:
    void createToolBar();
    void createList();
    void createMenu();
    void addRow(const QByteArray& user, const QByteArray& password);

    AccountNameList* names_;
    QFileDialog* mailFiles_;
    marrowin::EngineClient engine_;
};

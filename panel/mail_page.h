// The "MAIL" page: a workbench for one raw mail (editor, open, save, send to a mailbox, show).
#pragma once

#include <QByteArray>
#include <QWidget>

class QAction;
class QFileDialog;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;
class TextWindowAdapter;

class MailPage : public QWidget {
    Q_OBJECT
  public:
    explicit MailPage(QWidget* parent);

    // The editor's text as the engine gets it: every line break CR LF, nothing added at the end.
    QByteArray mailText() const;

    // Empties the editor, undoably.
    void clearEditor();

    QToolBar* ToolBar2;
    QToolButton* ToolButton12;  // open
    QToolButton* ToolButton13;  // send dialog
    QToolButton* ToolButton14;  // empty-mailbox dialog
    QToolButton* ToolButton15;  // show-mail dialog
    QToolButton* ToolButton19;  // save

    QPlainTextEdit* Memo4;  // the mail editor; MailBox_Get writes into it through its text window
    TextWindowAdapter* Memo4Window;

    QMenu* PopupMenu2;
    QAction* N29;  // 開く
    QAction* N6;   // クリア
    QAction* N27;
    QAction* N5;  // 元に戻す
    QAction* N26;
    QAction* N21;  // 切り取り
    QAction* N24;  // コピー
    QAction* N22;  // 貼り付け
    QAction* N23;  // 削除
    QAction* N28;
    QAction* N25;  // 全て選択

    QFileDialog* OpenDialog1;  // mail files; also used by the Account page
    QFileDialog* SaveDialog1;

  signals:
    // The outcome of the operator's action, for the status bar.
    void statusMessage(const QString& text);
    // The tool buttons that open the send, empty-mailbox and show-mail dialogs.
    void sendDialogAsked();
    void emptyMailboxDialogAsked();
    void showMailDialogAsked();

  public slots:
    void ToolButton12Click();
    void ToolButton13Click();
    void ToolButton14Click();
    void ToolButton15Click();
    void ToolButton19Click();
    void PopupMenu2Popup();
    void N6Click();
    void N23Click();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void createToolBar();
    void createMenu();
    void createFileDialogs();
};

#include "panel/mail_page.h"
#include "panel/page_tool_bar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "panel/editor_text.h"
#include "panel/file_dialogs.h"
#include "panel/look.h"
#include "panel/mail_io.h"
#include "panel/text_window_adapter.h"
#include "panel/tool_pictures.h"

MailPage::MailPage(QWidget* parent) : QWidget(parent) {
    createToolBar();

    Memo4 = new QPlainTextEdit(this);
    Memo4->setObjectName(QStringLiteral("Memo4"));
    Memo4->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo4->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);  // lines wrap
    QPalette colors = Memo4->palette();
    colors.setColor(QPalette::Base, look::gray);
    colors.setColor(QPalette::Text, Qt::black);
    Memo4->setPalette(colors);
    Memo4->installEventFilter(this);
    // Stored messages keep every byte in the editor, as opened files do.
    Memo4Window = new TextWindowAdapter(Memo4, editorText::decode);

    createMenu();
    Memo4->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo4, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(Memo4->viewport()->mapToGlobal(at)); });
    createFileDialogs();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar2);
    layout->addWidget(Memo4);
}

void MailPage::createToolBar() {
    ToolBar2 = pageToolBar::create(this, "ToolBar2");
    ToolButton12 =
        pageToolBar::addButton(ToolBar2, this, "ToolButton12", 6,
                               QStringLiteral("メールを開きます"), &MailPage::ToolButton12Click);
    ToolButton13 = pageToolBar::addButton(ToolBar2, this, "ToolButton13", 7,
                                          QStringLiteral("メールを直接送ります"),
                                          &MailPage::ToolButton13Click);
    ToolButton14 = pageToolBar::addButton(ToolBar2, this, "ToolButton14", 9,
                                          QStringLiteral("メールを完全に消去します"),
                                          &MailPage::ToolButton14Click);
    ToolButton15 =
        pageToolBar::addButton(ToolBar2, this, "ToolButton15", 10,
                               QStringLiteral("メールを表示します"), &MailPage::ToolButton15Click);
    ToolButton19 =
        pageToolBar::addButton(ToolBar2, this, "ToolButton19", 13, QStringLiteral("保存します。"),
                               &MailPage::ToolButton19Click);
}

void MailPage::createMenu() {
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    connect(PopupMenu2, &QMenu::aboutToShow, this, &MailPage::PopupMenu2Popup);
    auto item = [this](const char* name, const QString& caption, auto handler) {
        QAction* action = PopupMenu2->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto separator = [this](const char* name) {
        QAction* action = PopupMenu2->addSeparator();
        action->setObjectName(QLatin1String(name));
        return action;
    };
    N29 = item("N29", QStringLiteral("開く"), &MailPage::ToolButton12Click);
    N6 = item("N6", QStringLiteral("クリア"), &MailPage::N6Click);
    N27 = separator("N27");
    N5 = item("N5", QStringLiteral("元に戻す"), [this] { Memo4->undo(); });
    N26 = separator("N26");
    N21 = item("N21", QStringLiteral("切り取り"), [this] { Memo4->cut(); });
    N24 = item("N24", QStringLiteral("コピー"), [this] { Memo4->copy(); });
    N22 = item("N22", QStringLiteral("貼り付け"), [this] { Memo4->paste(); });
    N23 = item("N23", QStringLiteral("削除"), &MailPage::N23Click);
    N28 = separator("N28");
    N25 = item("N25", QStringLiteral("全て選択"), [this] { Memo4->selectAll(); });
}

void MailPage::createFileDialogs() {
    OpenDialog1 = fileDialogs::create(this, "OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    // Shown as "電子メール(*.eml)", "テキスト(*.txt)" and "*.*": the part in the last brackets is
    // the pattern, hidden, so that "*.*" can match every file, those without a dot too.
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
    OpenDialog1->setNameFilters({QStringLiteral("電子メール(*.eml) (*.eml)"),
                                 QStringLiteral("テキスト(*.txt) (*.txt)"),
                                 QStringLiteral("*.* (*)")});
    fileDialogs::filterListOnly(OpenDialog1);
    // A typed name is opened as typed: mail files often have no extension at all.

    SaveDialog1 = fileDialogs::create(this, "SaveDialog1");
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    SaveDialog1->setWindowTitle(QStringLiteral("メールの保存"));
    SaveDialog1->setDefaultSuffix(QStringLiteral("eml"));
}

QByteArray MailPage::mailText() const {
    // The raw text: plain text would turn no-break spaces into blanks.
    return editorText::encode(Memo4->document()->toRawText());
}

void MailPage::ToolButton12Click() {
    const QString path = mailIo::chosenFile(OpenDialog1);
    if (path.isEmpty()) return;
    if (const auto bytes = mailIo::read(window(), path))
        Memo4->setPlainText(editorText::decode(*bytes));
}

void MailPage::ToolButton13Click() {
    emit sendDialogAsked();
}

void MailPage::ToolButton14Click() {
    emit emptyMailboxDialogAsked();
}

void MailPage::ToolButton15Click() {
    emit showMailDialogAsked();
}

// Each line as the text's line breaks make it, not as wrapped on screen, followed by CR LF.
void MailPage::ToolButton19Click() {
    const QString path = mailIo::chosenFile(SaveDialog1);
    if (path.isEmpty()) return;
    QByteArray bytes = mailText();
    if (!bytes.isEmpty() && !bytes.endsWith("\r\n")) bytes += "\r\n";
    if (mailIo::write(window(), path, bytes))
        emit statusMessage(QStringLiteral("メールを保存しました"));
}

void MailPage::PopupMenu2Popup() {
    const bool selected = Memo4->textCursor().hasSelection();
    N5->setEnabled(Memo4->document()->isUndoAvailable());
    N21->setEnabled(selected);
    N24->setEnabled(selected);
    N23->setEnabled(selected);
    const QMimeData* clipboard = QApplication::clipboard()->mimeData();
    N22->setEnabled(clipboard && clipboard->hasText());
}

void MailPage::N6Click() {
    clearEditor();
}

// An edit like any other, so Ctrl+Z and "元に戻す" bring the text back.
void MailPage::clearEditor() {
    QTextCursor cursor(Memo4->document());
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
}

void MailPage::N23Click() {
    QTextCursor cursor = Memo4->textCursor();
    cursor.removeSelectedText();
    Memo4->setTextCursor(cursor);
}

// Shift+Enter would put a line separator character into the text, which the engine would get as
// three bytes instead of a line end; it makes an ordinary line break here.
bool MailPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo4 && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::InsertLineSeparator)) {
            QTextCursor cursor = Memo4->textCursor();
            cursor.insertBlock();
            Memo4->setTextCursor(cursor);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

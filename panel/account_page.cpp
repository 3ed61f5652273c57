#include "panel/account_page.h"
#include "panel/page_tool_bar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "accounts/account_file.h"
#include "panel/account_name_list.h"
#include "panel/account_names.h"
#include "panel/editor_text.h"
#include "panel/file_dialogs.h"
#include "panel/look.h"
#include "panel/mail_io.h"
#include "panel/tool_pictures.h"

namespace {

constexpr int userColumn = 0;
constexpr int passwordColumn = 1;

// The bytes of a name or password as kept in a list cell.
QTableWidgetItem* cell(const QByteArray& bytes) {
    auto* item = new QTableWidgetItem(accountNames::shown(bytes));
    item->setData(Qt::UserRole, bytes);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

AccountPage::AccountPage(AccountNameList* names, QFileDialog* mailFiles, QWidget* parent)
    : QWidget(parent), names_(names), mailFiles_(mailFiles) {
    createToolBar();
    createList();
    createMenu();

    OpenDialog2 = fileDialogs::create(this, "OpenDialog2");
    OpenDialog2->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog2->setFileMode(QFileDialog::AnyFile);  // the name is checked by reading the file

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar3);
    layout->addWidget(ListView1);
}

void AccountPage::createToolBar() {
    ToolBar3 = pageToolBar::create(this, "ToolBar3");
    ToolButton16 = pageToolBar::addButton(ToolBar3, this, "ToolButton16", 6,
                                          QStringLiteral("アカウントをファイルから追加します"),
                                          &AccountPage::ToolButton16Click);
    ToolButton17 = pageToolBar::addButton(ToolBar3, this, "ToolButton17", 12,
                                          QStringLiteral("新規アカウントを追加します"),
                                          &AccountPage::ToolButton17Click);
    ToolButton18 = pageToolBar::addButton(ToolBar3, this, "ToolButton18", 11,
                                          QStringLiteral("アカウントを削除します"),
                                          &AccountPage::ToolButton18Click);
}

void AccountPage::createList() {
    ListView1 = new QTableWidget(0, 2, this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setHorizontalHeaderLabels({QStringLiteral("USER"), QStringLiteral("PASSWORD")});
    ListView1->verticalHeader()->hide();
    // Rows as tight as a list view's report rows, not the table's roomier default.
    ListView1->verticalHeader()->setMinimumSectionSize(1);
    ListView1->verticalHeader()->setDefaultSectionSize(ListView1->fontMetrics().height() + 5);
    QHeaderView* header = ListView1->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(80);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ListView1->setColumnWidth(userColumn, 120);
    ListView1->setColumnWidth(passwordColumn, 120);
    ListView1->setShowGrid(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setWordWrap(false);
    QPalette colors = ListView1->palette();
    colors.setColor(QPalette::Base, look::cream);
    ListView1->setPalette(colors);
}

void AccountPage::createMenu() {
    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    connect(PopupMenu3, &QMenu::aboutToShow, this, &AccountPage::PopupMenu3Popup);
    auto item = [this](const char* name, const QString& caption, void (AccountPage::*handler)()) {
        QAction* action = PopupMenu3->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    N30 = item("N30", QStringLiteral("新規追加"), &AccountPage::ToolButton17Click);
    N31 = item("N31", QStringLiteral("削除"), &AccountPage::ToolButton18Click);
    N32 = item("N32", QStringLiteral("読み込み"), &AccountPage::ToolButton16Click);
    N33 = PopupMenu3->addSeparator();
    N33->setObjectName(QStringLiteral("N33"));
    N34 = item("N34", QStringLiteral("メール送信"), &AccountPage::N34Click);
    N35 = item("N35", QStringLiteral("クリア"), &AccountPage::N35Click);

    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu3->popup(ListView1->viewport()->mapToGlobal(at));
    });
}

void AccountPage::addDefaultAccount() {
    names_->add(accountNames::defaultUser);
    addRow(accountNames::defaultUser, accountNames::defaultPassword);
    engine_.addAccount(accountNames::defaultUser, accountNames::defaultPassword);
}

void AccountPage::addRow(const QByteArray& user, const QByteArray& password) {
    const QString shown = accountNames::shown(user);
    int row = 0;
    while (row < ListView1->rowCount() &&
           !accountNames::before(shown, ListView1->item(row, userColumn)->text()))
        ++row;
    ListView1->insertRow(row);
    ListView1->setItem(row, userColumn, cell(user));
    ListView1->setItem(row, passwordColumn, cell(password));
}

int AccountPage::rowOf(const QByteArray& user) const {
    for (int row = 0; row < ListView1->rowCount(); ++row)
        if (ListView1->item(row, userColumn)->data(Qt::UserRole).toByteArray() == user) return row;
    return -1;
}

std::optional<QByteArray> AccountPage::selectedUser() const {
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows(userColumn);
    if (rows.isEmpty()) return std::nullopt;
    return rows.front().data(Qt::UserRole).toByteArray();
}

void AccountPage::SetAccount(const QByteArray& user, const QByteArray& password) {
    if (!engine_.addAccount(user.constData(), password.constData())) return;
    if (!names_->contains(user)) {
        names_->add(user);
        addRow(user, password);
    } else if (const int row = rowOf(user); row >= 0) {
        ListView1->setItem(row, passwordColumn, cell(password));
    }
}

void AccountPage::ClearMailbox(const QByteArray& user) {
    engine_.clearMailbox(user.constData());
    emit statusMessage(accountNames::shown(user) + QStringLiteral("を空にしました"));
}

// Import. Each line that gives a user name and a password registers them; a line that gives fewer
// registers nothing, and so does one the new-account dialog would refuse (an empty field, or the
// name "admin", whose password the engine keeps fixed), so the list always shows what the engine
// holds. The status counts the new rows and the lines skipped (blank lines are not counted).
// Lines already registered stay registered when the file turns out to be unreadable.
void AccountPage::ToolButton16Click() {
    if (OpenDialog2->exec() != QDialog::Accepted) return;
    const QString path = OpenDialog2->selectedFiles().value(0);
    if (path.isEmpty()) return;
    const auto bytes = mailIo::read(window(), path);
    if (!bytes) return;
    const int rowsBefore = ListView1->rowCount();
    const accountFile::Contents contents =
        accountFile::parse(std::string_view(bytes->constData(), bytes->size()));
    for (const accountFile::Account& account : contents.accounts)
        SetAccount(QByteArray::fromStdString(account.user),
                   QByteArray::fromStdString(account.password));
    emit statusMessage(QStringLiteral("アカウントを%1件追加しました（%2行スキップ）")
                           .arg(ListView1->rowCount() - rowsBefore)
                           .arg(contents.skippedLines.size()));
}

void AccountPage::ToolButton17Click() {
    emit newAccountAsked();
}

void AccountPage::ToolButton18Click() {
    const auto user = selectedUser();
    if (!user) return;
    const QString shown = accountNames::shown(*user);
    if (*user == accountNames::defaultUser) {
        QMessageBox refusal(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                            QStringLiteral("アカウント「admin」は削除できません"), QMessageBox::Ok,
                            window());
        refusal.exec();
        return;
    }
    QMessageBox question(QMessageBox::Information, QStringLiteral("情報"),
                         QStringLiteral("アカウント「") + shown + QStringLiteral("」を削除します"),
                         QMessageBox::Yes | QMessageBox::No, window());
    question.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    question.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    for (QAbstractButton* button : question.buttons()) button->setIcon(QIcon());
    if (question.exec() != QMessageBox::Yes) return;
    emit statusMessage(QStringLiteral("アカウント") + shown + QStringLiteral("を削除しました"));
    engine_.deleteAccount(user->constData());
    names_->remove(*user);
    if (const int row = rowOf(*user); row >= 0) ListView1->removeRow(row);
}

void AccountPage::PopupMenu3Popup() {
    const bool selected = selectedUser().has_value();
    N31->setEnabled(selected);
    N34->setEnabled(selected);
}

// Sends a mail file as it stands, every line ended by CR LF.
void AccountPage::N34Click() {
    const auto user = selectedUser();
    if (!user) return;
    const QString path = mailIo::chosenFile(mailFiles_);
    if (path.isEmpty()) return;
    const auto bytes = mailIo::read(window(), path);
    if (!bytes) return;
    const QByteArray mail = editorText::withCrLf(editorText::lines(*bytes));
    // A zero byte would end the joined lines early: the file itself is what is refused then.
    if (!mailIo::sendable(window(), bytes->contains('\0') ? *bytes : mail)) return;
    engine_.sendMail(user->constData(), mail.constData());
    emit statusMessage(QStringLiteral("メールを") + accountNames::shown(*user) +
                       QStringLiteral("に送信しました"));
}

void AccountPage::N35Click() {
    if (const auto user = selectedUser()) ClearMailbox(*user);
}

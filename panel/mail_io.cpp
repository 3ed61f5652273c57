#include "panel/mail_io.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QSaveFile>

namespace mailIo {

namespace {

void errorBox(QWidget* parent, const QString& path, const QString& reason, const QString& what) {
    QMessageBox::critical(
        parent, QApplication::applicationDisplayName(),
        QStringLiteral("ファイル\"%1\". %2%3")
            .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), reason, what));
}

}  // namespace

QString chosenFile(QFileDialog* dialog) {
    if (dialog->exec() != QDialog::Accepted) return {};
    return dialog->selectedFiles().value(0);
}

std::optional<QByteArray> read(QWidget* parent, const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError) return bytes;
    }
    errorBox(parent, path, file.errorString(), QStringLiteral("は開けません"));
    return std::nullopt;
}

bool write(QWidget* parent, const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    errorBox(parent, path, file.errorString(), QStringLiteral("は作成できません"));
    return false;
}

bool sendable(QWidget* parent, const QByteArray& mail) {
    QString refusal;
    if (mail.contains('\0'))
        refusal = QStringLiteral("NUL文字を含むメールは送信できません");
    else if (mail.size() <= shortestIgnored)
        refusal = QStringLiteral("%1バイト以下のメールは送信できません").arg(shortestIgnored);
    if (refusal.isEmpty()) return true;
    QMessageBox::warning(parent, QApplication::applicationDisplayName(), refusal);
    return false;
}

}  // namespace mailIo

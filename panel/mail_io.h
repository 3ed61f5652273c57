// Files read and written by the MAIL and Account pages, and the boxes that say when a file or a
// mail cannot be used.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace mailIo {

// Runs the file dialog; the file chosen, or empty when cancelled.
QString chosenFile(QFileDialog* dialog);

// The whole file, or nothing after the standard error box
// "ファイル"<full name>". <system's reason>は開けません".
std::optional<QByteArray> read(QWidget* parent, const QString& path);

// Replaces the file with bytes; false after the error box "ファイル"<full name>".
// <reason>は作成できません". An existing file is only replaced once the new one has been written in
// full.
bool write(QWidget* parent, const QString& path, const QByteArray& bytes);

// The engine silently drops a mail of this many bytes or fewer.
inline constexpr int shortestIgnored = 5;

// The engine takes a mail as a zero-terminated string, so it would silently lose everything after
// a zero byte, and it drops a mail that is too short to be one. Such a mail is not sent: false
// after a warning box.
bool sendable(QWidget* parent, const QByteArray& mail);

}  // namespace mailIo

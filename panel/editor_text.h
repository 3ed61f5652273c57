// The MAIL editor's text and the 8-bit texts of files and of the engine.
//
// Every byte sequence maps to exactly one editor text and back: valid UTF-8 becomes its
// characters, and each byte that is not part of valid UTF-8 becomes a stand-in character
// U+DC80..U+DCFF (a lone low surrogate, which no valid UTF-8 yields) that turns back into the same
// byte. So a file in another 8-bit encoding passes through the editor unchanged; only its display
// shows those bytes as replacement marks. The few characters the text view would take for a
// paragraph break (U+2029, U+FDD0, U+FDD1) are kept as stand-ins for their bytes for the same
// reason. Line ends (CR LF, lone CR, lone LF) become the editor's line breaks, and every line
// break becomes CR LF again.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace editorText {

// Bytes as editor text, line ends as '\n'.
QString decode(QByteArrayView bytes);

// Editor text as bytes: '\n' and U+2029 (the paragraph break of a text document's raw text) give
// CR LF, stand-ins give their bytes, everything else UTF-8.
QByteArray encode(QStringView text);

// The lines of a text: a line ends at CR LF, a lone CR or a lone LF; a zero byte ends the text;
// a final line end does not make an empty last line.
QList<QByteArray> lines(QByteArrayView bytes);

// The lines joined, each one followed by CR LF.
QByteArray withCrLf(const QList<QByteArray>& lines);

}  // namespace editorText

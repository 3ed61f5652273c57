#include "panel/editor_text.h"

namespace editorText {

namespace {

constexpr char16_t standInBase = 0xDC00;

// Characters that QTextDocument turns into paragraph breaks when they are inserted.
bool breaksParagraph(char32_t code) {
    return code == 0x2029 || code == 0xFDD0 || code == 0xFDD1;
}

// The code point of the valid UTF-8 sequence at the start of bytes, and its length; length 0 if
// the bytes there are not valid UTF-8 (RFC 3629: no overlong forms, no surrogates, at most
// U+10FFFF).
std::pair<char32_t, qsizetype> codePointAt(QByteArrayView bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    qsizetype length;
    char32_t code;
    char32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return {0, 0};
    }
    if (bytes.size() < length) return {0, 0};
    for (qsizetype i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0, 0};
    return {code, length};
}

void appendUtf8(QByteArray& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

QString decode(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte == '\r') {
            text += QLatin1Char('\n');
            at += at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (byte < 0x80) {
            text += QChar(byte);
            ++at;
            continue;
        }
        const auto [code, length] = codePointAt(bytes.sliced(at));
        if (length == 0 || breaksParagraph(code)) {
            // Byte by byte: a paragraph-breaking character's bytes are all above 0x7F.
            const qsizetype count = length == 0 ? 1 : length;
            for (qsizetype i = 0; i < count; ++i)
                text += QChar(
                    static_cast<char16_t>(standInBase + static_cast<unsigned char>(bytes[at + i])));
            at += count;
            continue;
        }
        // By hand: QString::fromUcs4 would take a leading U+FEFF for a byte order mark and drop it.
        if (QChar::requiresSurrogates(code)) {
            text += QChar(QChar::highSurrogate(code));
            text += QChar(QChar::lowSurrogate(code));
        } else {
            text += QChar(static_cast<char16_t>(code));
        }
        at += length;
    }
    return text;
}

QByteArray encode(QStringView text) {
    QByteArray out;
    out.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit == u'\n' || unit == 0x2029) {
            out += "\r\n";
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, text[i + 1].unicode()));
            ++i;
        } else if (unit >= standInBase + 0x80 && unit <= standInBase + 0xFF) {
            out += static_cast<char>(unit - standInBase);
        } else if (QChar::isSurrogate(unit)) {
            appendUtf8(out, 0xFFFD);  // half of a pair, which no file or engine text gives
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

QList<QByteArray> lines(QByteArrayView bytes) {
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0) bytes.truncate(zero);
    QList<QByteArray> result;
    qsizetype start = 0;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const char byte = bytes[at];
        if (byte != '\r' && byte != '\n') {
            ++at;
            continue;
        }
        result.append(bytes.sliced(start, at - start).toByteArray());
        at += byte == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
        start = at;
    }
    if (start < bytes.size()) result.append(bytes.sliced(start).toByteArray());
    return result;
}

QByteArray withCrLf(const QList<QByteArray>& lines) {
    QByteArray text;
    for (const QByteArray& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace editorText

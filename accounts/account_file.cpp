/*
 * Splits account-file text into lines and each line into fields separated by commas or blanks,
 * with double-quote escaping. Lines that hold a usable user and password become accounts. parse
 * drives lines and then fields for each line, and it records the 1-based number of every line it
 * rejects.
 */
#include "accounts/account_file.h"

namespace accountFile {

namespace {

// Code 0 is left out here, unlike in endsPlainField, where it ends a plain field.
bool isBlank(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

bool endsPlainField(char c) {
    return c == ',' || static_cast<unsigned char>(c) <= 32;
}

// A quoted field from the opening quote at `at`; leaves `at` after the closing quote.
std::string quotedField(std::string_view line, size_t& at) {
    std::string field;
    for (++at; at < line.size(); ++at) {
        if (line[at] != '"') {
            field += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            ++at;
        } else {
            ++at;
            break;
        }
    }
    return field;
}

}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string_view> result;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
        // A CR directly followed by LF is one line end, so "a\r\nb" gives two lines, not three.
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return result;
}

std::vector<std::string> fields(std::string_view line) {
    std::vector<std::string> result;
    size_t at = 0;
    auto skipBlanks = [&] {
        while (at < line.size() && isBlank(line[at])) ++at;
    };
    skipBlanks();
    while (at < line.size()) {
        if (line[at] == '"') {
            result.push_back(quotedField(line, at));
        } else {
            // A comma right after a comma yields an empty field: "a,,b" gives "a", "", "b".
            const size_t start = at;
            while (at < line.size() && !endsPlainField(line[at])) ++at;
            result.emplace_back(line.substr(start, at - start));
        }
        skipBlanks();
        if (at < line.size() && line[at] == ',') {
            // Only a comma that is the line's last character adds the empty field; "a, " gives
            // just "a".
            if (at + 1 == line.size()) result.emplace_back();
            ++at;
            skipBlanks();
        }
    }
    return result;
}

Contents parse(std::string_view text) {
    Contents contents;
    int number = 0;
    for (std::string_view line : lines(text)) {
        // Counted before any skip, so numbers match the file, blank lines included.
        ++number;
        std::vector<std::string> found = fields(line);
        if (found.empty()) continue;
        // A quoted empty user or password ("") also lands here.
        if (found.size() < 2 || found[0].empty() || found[1].empty() || found[0] == defaultUser) {
            contents.skippedLines.push_back(number);
            continue;
        }
        contents.accounts.push_back({std::move(found[0]), std::move(found[1])});
    }
    return contents;
}

}  // namespace accountFile

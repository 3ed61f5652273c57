// The case-insensitive keyword matching both protocols use: ASCII letters fold, bytes above 127
// stay as they are whatever the locale says.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace marrowin {

constexpr char upperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// True if text begins with the upper-case pattern, ASCII case ignored.
constexpr bool startsWithNoCase(std::string_view text, std::string_view pattern) {
    if (text.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (upperAscii(text[i]) != upperAscii(pattern[i])) return false;
    }
    return true;
}

// Case-insensitive search for an upper-case pattern anywhere in text; the position just after
// the first match, or none.
constexpr std::optional<size_t> findNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.size() > text.size()) return std::nullopt;
    for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
        if (startsWithNoCase(text.substr(start), pattern)) return start + pattern.size();
    }
    return std::nullopt;
}

}  // namespace marrowin

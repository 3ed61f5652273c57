// Account files: one account a line, the user name and the password as its first two fields.
// The control panel's import and the headless server's --accounts read them the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace accountFile {

struct Account {
    std::string user;
    std::string password;
    bool operator==(const Account&) const = default;
};

struct Contents {
    std::vector<Account> accounts;  // in file order
    std::vector<int> skippedLines;  // 1-based numbers of lines with fields but no account
};

// The name whose password the engine keeps fixed; a file cannot register it.
inline constexpr std::string_view defaultUser = "admin";

// The lines of a text: a line ends at CR LF, a lone CR or a lone LF; a zero byte ends the text;
// a final line end does not make an empty last line.
std::vector<std::string_view> lines(std::string_view text);

// The fields of one line: separated by commas or blanks (codes 1 to 32); a field in double quotes
// may hold both, two double quotes in it stand for one, and a quote left open takes the rest of
// the line. A comma at the very end adds an empty field.
std::vector<std::string> fields(std::string_view line);

// Each line whose first two fields are a non-empty user other than "admin" and a non-empty
// password gives an account (further fields are ignored). Lines without fields (empty or blank)
// are passed over; every other line is skipped and its number kept.
Contents parse(std::string_view text);

}  // namespace accountFile

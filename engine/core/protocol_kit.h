// What the SMTP and POP3 dialogues are built from: a command table (the parser's keyword rows and
// the session's handler rows, checked against each other when the session compiles), the result
// every handler returns, and the one formatter that fills a reply from its catalogue pattern.
// Everything here is pure, so parsers built on it stay callable from tests and fuzzers.
#pragma once

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "engine/core/text_search.h"

namespace marrowin {

// What a command handler tells the command loop: go on reading, or end the session.
enum class Flow { Continue, Close };

// The parser's row: one per command.
template <typename Command>
struct CommandKeyword {
    std::string_view keyword;  // upper case, without its separator
    Command command;
};

// The session's row (Owner is the session class): one per command, the same signature for
// every handler.
template <typename Owner, typename Command>
struct CommandHandler {
    Command command;
    Flow (Owner::*handle)(std::string_view line);
};

// True if line starts with keyword, ASCII case ignored, and a space or CR LF follows it.
constexpr bool startsWithKeyword(std::string_view line, std::string_view keyword) {
    if (!startsWithNoCase(line, keyword)) return false;
    const std::string_view rest = line.substr(keyword.size());
    return rest.starts_with(' ') || rest.starts_with("\r\n");
}

// The command whose keyword starts line; otherwise the given code for no match.
template <typename Command, size_t N>
constexpr Command matchCommand(std::string_view line, const CommandKeyword<Command> (&rows)[N],
                               Command unknown) {
    for (const CommandKeyword<Command>& row : rows) {
        if (startsWithKeyword(line, row.keyword)) return row.command;
    }
    return unknown;
}

// The keyword of a command; empty for one without (Unknown, NoLine).
template <typename Command, size_t N>
constexpr std::string_view keywordOf(Command command, const CommandKeyword<Command> (&rows)[N]) {
    for (const CommandKeyword<Command>& row : rows) {
        if (row.command == command) return row.keyword;
    }
    return {};
}

// True when every command of the parser, and each of the extra codes (Unknown, NoLine), has
// exactly one handler row and there are no other rows: a static_assert in each session keeps its
// handler table in step with its parser.
template <typename Command, size_t N, typename Handler, size_t M>
constexpr bool handlesEachOnce(const CommandKeyword<Command> (&keywords)[N],
                               const Handler (&handlers)[M], std::initializer_list<Command> extra) {
    auto count = [&](Command command) {
        size_t rows = 0;
        for (const Handler& row : handlers) rows += row.command == command ? 1 : 0;
        return rows;
    };
    for (const CommandKeyword<Command>& row : keywords) {
        if (count(row.command) != 1) return false;
    }
    for (Command command : extra) {
        if (count(command) != 1) return false;
    }
    return N + extra.size() == M;
}

// Runs the handler row of command; a command without a row (which handlesEachOnce rules out)
// ends the session.
template <typename Owner, typename Command, size_t M>
Flow dispatchCommand(Owner& session, const CommandHandler<Owner, Command> (&rows)[M],
                     Command command, std::string_view line) {
    for (const CommandHandler<Owner, Command>& row : rows) {
        if (row.command == command) return (session.*row.handle)(line);
    }
    return Flow::Close;
}

namespace reply_detail {
inline std::string asText(std::string_view text) {
    return std::string(text);
}
inline std::string asText(std::integral auto number) {
    return std::to_string(number);
}
}  // namespace reply_detail

// The reply pattern with each "%s" or "%d" replaced by the next argument, in order. Arguments go
// in whole, whatever bytes they hold and however long they are; a mark without an argument stays.
template <typename... Args>
std::string fillReply(std::string_view pattern, const Args&... args) {
    const std::string values[] = {std::string(), reply_detail::asText(args)...};
    std::string out;
    out.reserve(pattern.size() + 64);
    size_t next = 1;
    for (size_t at = 0; at < pattern.size(); ++at) {
        const bool mark = pattern[at] == '%' && at + 1 < pattern.size() &&
                          (pattern[at + 1] == 'd' || pattern[at + 1] == 's');
        if (mark && next < std::size(values)) {
            out += values[next++];
            ++at;
            continue;
        }
        out += pattern[at];
    }
    return out;
}

}  // namespace marrowin

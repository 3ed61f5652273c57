// The POP3 command line: which command it is, where its argument starts, message numbers, the
// APOP argument and the part of a message that TOP sends. Pure functions, no session needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/core/protocol_kit.h"
#include "engine/store/message_record.h"

namespace marrowin {

// The parser's result.
enum class Pop3Command : int {
    User = 0,
    Pass = 1,
    Noop = 2,
    Quit = 3,
    Apop = 4,
    Retr = 5,
    Top = 6,
    Stat = 7,
    List = 8,
    Dele = 9,
    Uidl = 10,
    Rset = 11,
    Unknown = 12,
    NoLine = 13,  // the line reader gave up
    Capa = 14,    // RFC 2449
    Stls = 15,    // RFC 2595
    Auth = 16,    // RFC 5034
};

// One row per command. A keyword counts only with a space or CR LF after it, so at most one row
// matches a line and the order of the rows does not matter.
inline constexpr CommandKeyword<Pop3Command> kPop3Keywords[] = {
    {"USER", Pop3Command::User}, {"PASS", Pop3Command::Pass}, {"NOOP", Pop3Command::Noop},
    {"QUIT", Pop3Command::Quit}, {"APOP", Pop3Command::Apop}, {"STAT", Pop3Command::Stat},
    {"LIST", Pop3Command::List}, {"UIDL", Pop3Command::Uidl}, {"RETR", Pop3Command::Retr},
    {"TOP", Pop3Command::Top},   {"DELE", Pop3Command::Dele}, {"RSET", Pop3Command::Rset},
    {"CAPA", Pop3Command::Capa}, {"STLS", Pop3Command::Stls}, {"AUTH", Pop3Command::Auth},
};

// Classifies a line (with its line end) by the keyword it starts with, letter case ignored.
// A keyword counts only when a space or CR LF follows it.
Pop3Command parsePop3Command(std::optional<std::string_view> line);

// The keyword without its separator ("USER"); empty for Unknown and NoLine.
std::string_view pop3Keyword(Pop3Command command);

// The text after the first "KEYWORD " in the line; none when the keyword is followed directly
// by CR LF (or the command has no keyword).
std::optional<std::string_view> pop3Argument(std::string_view line, Pop3Command command);

// An argument up to its first CR LF pair; a lone CR or LF stays, and so do spaces.
std::string_view untilLineEnd(std::string_view argument);

// Leading digits as a number. Anything that does not start with a digit at or above "0" gives 0;
// reading stops after the digit that takes the value past 10000.
int32_t parseMessageNumber(std::string_view text);

// TOP's line count: the number after the first space of the argument, 0 if there is no space.
int32_t topLineCount(std::string_view argument);

struct ApopArgument {
    std::string_view name;
    std::string_view digest;
};
// "name digest": none when the argument has no space. The digest ends at the first CR or LF.
std::optional<ApopArgument> splitApopArgument(std::string_view argument);

// What TOP sends of a message: the header block, the empty line and the first lineCount body
// lines, never the stored final ".\r\n".
std::string_view topText(const MessageRecord& message, int32_t lineCount);

}  // namespace marrowin

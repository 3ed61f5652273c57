// The POP3 command path on arbitrary lines: the keyword parser, each command's argument, message
// numbers, the APOP split and check, and the part of a message that TOP sends.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "Libraly/md5.h"
#include "engine/pop3/apop.h"
#include "engine/pop3/pop3_parser.h"
#include "tests/fuzz/fuzz_support.h"

using namespace marrowin;

namespace {

constexpr Pop3Command kKeywordCommands[] = {
    Pop3Command::User, Pop3Command::Pass, Pop3Command::Noop, Pop3Command::Quit, Pop3Command::Apop,
    Pop3Command::Stat, Pop3Command::List, Pop3Command::Uidl, Pop3Command::Retr, Pop3Command::Top,
    Pop3Command::Dele, Pop3Command::Rset, Pop3Command::Capa, Pop3Command::Stls, Pop3Command::Auth};

void checkCommand(std::string_view line) {
    Pop3Command expected = Pop3Command::Unknown;
    const std::string upper = fuzz::upperAscii(line.substr(0, 6));
    for (Pop3Command command : kKeywordCommands) {
        const std::string word(pop3Keyword(command));
        if (upper.starts_with(word + " ") || upper.starts_with(word + "\r\n")) {
            expected = command;
            break;
        }
    }
    FUZZ_CHECK(parsePop3Command(line) == expected);
}

void checkNumber(std::string_view text) {
    const int32_t number = parseMessageNumber(text);
    // Reading stops once the value passes 10000, so one more digit is the most it can hold.
    FUZZ_CHECK(number >= 0 && number <= 100009);
    if (text.empty() || text.front() < '0' || text.front() > '9') FUZZ_CHECK(number == 0);
    // The number is the leading digits, or the first of them when they run past 10000.
    std::string_view digits = text.substr(0, text.find_first_not_of("0123456789"));
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (number > 0) FUZZ_CHECK(digits.starts_with(std::to_string(number)));
    if (digits.size() <= 4)
        FUZZ_CHECK(number == (digits.empty() ? 0 : std::stoi(std::string(digits))));
}

void checkArguments(std::string_view line) {
    for (Pop3Command command : kKeywordCommands) {
        const std::optional<std::string_view> argument = pop3Argument(line, command);
        if (!argument) continue;
        // The argument is what follows the first "KEYWORD " in the line.
        FUZZ_CHECK(line.ends_with(*argument));
        const std::string before = fuzz::upperAscii(line.substr(0, line.size() - argument->size()));
        FUZZ_CHECK(before.ends_with(std::string(pop3Keyword(command)) + " "));
        const std::string_view untilEnd = untilLineEnd(*argument);
        FUZZ_CHECK(argument->starts_with(untilEnd));
        FUZZ_CHECK(untilEnd.find("\r\n") == std::string_view::npos);
        checkNumber(*argument);
        FUZZ_CHECK(topLineCount(*argument) >= 0);
        if (const auto apop = splitApopArgument(*argument)) {
            FUZZ_CHECK(apop->name.find(' ') == std::string_view::npos);
            FUZZ_CHECK(apop->digest.find_first_of("\r\n") == std::string_view::npos);
            FUZZ_CHECK(
                argument->starts_with(std::string(apop->name) + " " + std::string(apop->digest)));
        } else {
            FUZZ_CHECK(argument->find(' ') == std::string_view::npos);
        }
    }
}

void checkTop(std::string_view text, int32_t lineCount) {
    const MessageRecord record(makeMessageText(std::string(text)), "x");
    const std::string_view top = topText(record, lineCount);
    FUZZ_CHECK(text.starts_with(top));
    // Never the stored final ".\r\n".
    FUZZ_CHECK(top.size() <= (text.size() > 3 ? text.size() - 3 : 0));
    const size_t headerEnd = text.find("\n\r");
    if (headerEnd == std::string_view::npos || lineCount < 0) {
        FUZZ_CHECK(top.size() == record.sizeBeforeTerminator());
    } else if (top.size() < record.sizeBeforeTerminator()) {
        // Cut short: the header block, the empty line and exactly lineCount body lines.
        FUZZ_CHECK(top.size() >= headerEnd + 3 && top.back() == '\n');
        const std::string_view body = top.substr(headerEnd + 2);
        FUZZ_CHECK(std::count(body.begin(), body.end(), '\n') == int64_t{lineCount} + 1);
    }
}

void checkApop(std::string_view timestamp, std::string_view password) {
    const std::string digest = libraly::hexDigestOf(std::string(timestamp) + std::string(password));
    FUZZ_CHECK(checkApopDigest(timestamp, password, digest));
    FUZZ_CHECK(!checkApopDigest(timestamp, password, digest + " "));
    FUZZ_CHECK(!checkApopDigest(timestamp, password, fuzz::upperAscii(digest)) ||
               digest.find_first_of("abcdef") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    checkCommand(line);
    FUZZ_CHECK(parsePop3Command(std::nullopt) == Pop3Command::NoLine);
    checkArguments(line);
    checkNumber(line);

    fuzz::Input input(data, size);
    const int32_t lineCount = input.byte() < 16 ? input.int32() : input.byte();
    checkTop(input.rest(), lineCount);
    checkApop(input.field(' '), input.rest());
    return 0;
}

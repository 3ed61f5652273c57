#include "engine/pop3/pop3_parser.h"

#include <algorithm>

#include "engine/core/text_search.h"

namespace marrowin {

Pop3Command parsePop3Command(std::optional<std::string_view> line) {
    if (!line) return Pop3Command::NoLine;
    return matchCommand(*line, kPop3Keywords, Pop3Command::Unknown);
}

std::string_view pop3Keyword(Pop3Command command) {
    return keywordOf(command, kPop3Keywords);
}

std::optional<std::string_view> pop3Argument(std::string_view line, Pop3Command command) {
    const std::string_view name = pop3Keyword(command);
    if (name.empty()) return std::nullopt;
    char keyword[8] = {};
    std::copy(name.begin(), name.end(), keyword);
    keyword[name.size()] = ' ';
    const std::optional<size_t> start =
        findNoCase(line, std::string_view(keyword, name.size() + 1));
    if (!start) return std::nullopt;
    return line.substr(*start);
}

std::string_view untilLineEnd(std::string_view argument) {
    const size_t end = argument.find("\r\n");
    return end == std::string_view::npos ? argument : argument.substr(0, end);
}

int32_t parseMessageNumber(std::string_view text) {
    if (text.empty() || text.front() < '0') return 0;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = 10 * value + (c - '0');
        if (value > 10000) break;
    }
    return value;
}

int32_t topLineCount(std::string_view argument) {
    const size_t space = argument.find(' ');
    return space == std::string_view::npos ? 0 : parseMessageNumber(argument.substr(space + 1));
}

std::optional<ApopArgument> splitApopArgument(std::string_view argument) {
    const size_t space = argument.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view digest = argument.substr(space + 1);
    digest = digest.substr(0, std::min(digest.find('\r'), digest.find('\n')));
    return ApopArgument{argument.substr(0, space), digest};
}

std::string_view topText(const MessageRecord& message, int32_t lineCount) {
    const std::string_view text = message.view();
    // The empty line after the headers: the first LF followed directly by CR, and p is the LF
    // that ends that empty line.
    size_t stop = text.size();
    const size_t headerEnd = text.find("\n\r");
    if (headerEnd != std::string_view::npos) {
        int64_t feedsLeft = static_cast<int64_t>(lineCount) + 1;
        for (size_t at = headerEnd + 2; at < text.size(); ++at) {
            if (text[at] == '\n' && --feedsLeft == 0) {
                stop = at;
                break;
            }
        }
    }
    // Never the stored final ".\r\n"; a text shorter than that line gives nothing.
    return text.substr(0, std::min(stop + 1, message.sizeBeforeTerminator()));
}

}  // namespace marrowin

#include "engine/fault/fault_rules.h"

#include <charconv>
#include <cmath>

namespace marrowin {

namespace {

struct StageRow {
    FaultServer server;
    std::string_view name;
    FaultStage stage;
};

// Which stages each server has, under the names rules use. EHLO is another name for HELO.
constexpr StageRow kStages[] = {
    {FaultServer::Smtp, "GREETING", FaultStage::Greeting},
    {FaultServer::Smtp, "HELO", FaultStage::Helo},
    {FaultServer::Smtp, "EHLO", FaultStage::Helo},
    {FaultServer::Smtp, "AUTH", FaultStage::Auth},
    {FaultServer::Smtp, "MAIL", FaultStage::Mail},
    {FaultServer::Smtp, "RCPT", FaultStage::Rcpt},
    {FaultServer::Smtp, "DATA", FaultStage::Data},
    {FaultServer::Smtp, "DATA-END", FaultStage::DataEnd},
    {FaultServer::Smtp, "RSET", FaultStage::Rset},
    {FaultServer::Smtp, "NOOP", FaultStage::Noop},
    {FaultServer::Smtp, "QUIT", FaultStage::Quit},
    {FaultServer::Pop3, "GREETING", FaultStage::Greeting},
    {FaultServer::Pop3, "USER", FaultStage::User},
    {FaultServer::Pop3, "PASS", FaultStage::Pass},
    {FaultServer::Pop3, "APOP", FaultStage::Apop},
    {FaultServer::Pop3, "AUTH", FaultStage::Auth},
    {FaultServer::Pop3, "STAT", FaultStage::Stat},
    {FaultServer::Pop3, "LIST", FaultStage::List},
    {FaultServer::Pop3, "UIDL", FaultStage::Uidl},
    {FaultServer::Pop3, "RETR", FaultStage::Retr},
    {FaultServer::Pop3, "TOP", FaultStage::Top},
    {FaultServer::Pop3, "DELE", FaultStage::Dele},
    {FaultServer::Pop3, "RSET", FaultStage::Rset},
    {FaultServer::Pop3, "QUIT", FaultStage::Quit},
};

struct OutcomeRow {
    std::string_view name;
    FaultOutcome outcome;
};

constexpr OutcomeRow kOutcomes[] = {
    {"reply", FaultOutcome::Reply},
    {"drop", FaultOutcome::Drop},
    {"delay", FaultOutcome::Delay},
    {"stall", FaultOutcome::Stall},
};

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string_view serverName(FaultServer server) {
    return server == FaultServer::Smtp ? "smtp" : "pop3";
}

std::string stageList(FaultServer server) {
    std::string list;
    for (const StageRow& row : kStages) {
        if (row.server != server) continue;
        if (!list.empty()) list += ", ";
        list += row.name;
    }
    return list;
}

// A rule's words: blank-separated, a double-quoted text is one word (its quotes kept) and runs
// to the next quote. Fails on a quote that is never closed or that a blank does not follow.
struct Words {
    std::vector<std::string_view> words;
    std::string error;
};

Words splitWords(std::string_view line) {
    Words out;
    size_t at = 0;
    while (at < line.size()) {
        if (isBlank(line[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        if (line[at] == '"') {
            end = line.find('"', at + 1);
            if (end == std::string_view::npos) {
                out.error = "the quoted text is not closed";
                return out;
            }
            ++end;
            if (end < line.size() && !isBlank(line[end])) {
                out.error = "a blank must follow the quoted text";
                return out;
            }
        } else {
            while (end < line.size() && !isBlank(line[end])) ++end;
        }
        out.words.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

std::optional<uint64_t> wholeNumber(std::string_view text) {
    uint64_t number = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || failure != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Why the reply text cannot be sent by this server, or "".
std::string replyTextError(FaultServer server, std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "the reply text holds a CR, LF or NUL";
    if (text.size() > kFaultReplyMaxLength)
        return "the reply text is longer than " + std::to_string(kFaultReplyMaxLength) +
               " characters";
    const auto endsAt = [&text](size_t length) {
        return text.size() == length || (text.size() > length && text[length] == ' ');
    };
    if (server == FaultServer::Smtp) {
        const bool code = text.size() >= 3 && text[0] >= '2' && text[0] <= '5' && text[1] >= '0' &&
                          text[1] <= '9' && text[2] >= '0' && text[2] <= '9';
        if (code && endsAt(3)) return {};
        return "an smtp reply starts with a code from 200 to 599 and a space or its end: " +
               quoted(text);
    }
    if ((text.starts_with("+OK") && endsAt(3)) || (text.starts_with("-ERR") && endsAt(4)))
        return {};
    return "a pop3 reply starts with +OK or -ERR and a space or its end: " + quoted(text);
}

// Reads one rule's words into `rule`; the reason when they are not a rule.
class RuleReader {
  public:
    RuleReader(std::vector<std::string_view> words, FaultRule& rule)
        : words_(std::move(words)), rule_(rule) {}

    std::string read() {
        if (std::string error = readServer(); !error.empty()) return error;
        if (std::string error = readStage(); !error.empty()) return error;
        if (std::string error = readOutcome(); !error.empty()) return error;
        while (next_ < words_.size()) {
            if (std::string error = readQualifier(words_[next_++]); !error.empty()) return error;
        }
        return {};
    }

  private:
    std::optional<std::string_view> take() {
        if (next_ == words_.size()) return std::nullopt;
        return words_[next_++];
    }

    std::string readServer() {
        const std::string_view word = *take();  // a rule line has a word
        if (sameNoCase(word, "smtp")) {
            rule_.server = FaultServer::Smtp;
        } else if (sameNoCase(word, "pop3")) {
            rule_.server = FaultServer::Pop3;
        } else {
            return "expected a server (smtp or pop3), found " + quoted(word);
        }
        return {};
    }

    std::string readStage() {
        const std::optional<std::string_view> word = take();
        const std::string expected = " (" + stageList(rule_.server) + ")";
        if (!word) return "a stage must follow " + std::string(serverName(rule_.server)) + expected;
        for (const StageRow& row : kStages) {
            if (row.server == rule_.server && sameNoCase(row.name, *word)) {
                rule_.stage = row.stage;
                return {};
            }
        }
        return "unknown " + std::string(serverName(rule_.server)) + " stage " + quoted(*word) +
               expected;
    }

    std::string readOutcome() {
        const std::optional<std::string_view> word = take();
        constexpr std::string_view expected = " (reply, drop, delay or stall)";
        if (!word) return "an outcome must follow the stage" + std::string(expected);
        const OutcomeRow* found = nullptr;
        for (const OutcomeRow& row : kOutcomes)
            if (sameNoCase(row.name, *word)) found = &row;
        if (!found) return "unknown outcome " + quoted(*word) + std::string(expected);
        rule_.outcome = found->outcome;
        switch (rule_.outcome) {
            case FaultOutcome::Reply:
                return readReplyText();
            case FaultOutcome::Delay:
            case FaultOutcome::Stall:
                return readMilliseconds(found->name);
            case FaultOutcome::Drop:
                return {};
        }
        return {};
    }

    std::string readReplyText() {
        const std::optional<std::string_view> word = take();
        if (!word || !word->starts_with('"')) return "reply needs its text in double quotes";
        rule_.replyText = std::string(word->substr(1, word->size() - 2));
        return replyTextError(rule_.server, rule_.replyText);
    }

    std::string readMilliseconds(std::string_view outcome) {
        const std::optional<std::string_view> word = take();
        const std::optional<uint64_t> number = word ? wholeNumber(*word) : std::nullopt;
        if (!number || *number > uint64_t{kFaultMaxMilliseconds})
            return std::string(outcome) + " needs milliseconds, a whole number from 0 to " +
                   std::to_string(kFaultMaxMilliseconds) +
                   (word ? ", found " + quoted(*word) : std::string());
        rule_.milliseconds = static_cast<int>(*number);
        return {};
    }

    std::string readQualifier(std::string_view word) {
        const size_t equals = word.find('=');
        constexpr std::string_view known = " (user=, times=, every=, chance=)";
        if (equals == std::string_view::npos)
            return "unexpected " + quoted(word) + ", expected a qualifier" + std::string(known);
        const std::string_view key = word.substr(0, equals);
        const std::string_view value = word.substr(equals + 1);
        if (sameNoCase(key, "user")) return readUser(value);
        if (sameNoCase(key, "times")) return readCount(key, value, rule_.times, seenTimes_);
        if (sameNoCase(key, "every")) return readCount(key, value, rule_.every, seenEvery_);
        if (sameNoCase(key, "chance")) return readChance(value);
        return "unknown qualifier " + quoted(word) + std::string(known);
    }

    static std::string twice(std::string_view key) { return std::string(key) + "= is given twice"; }

    std::string readUser(std::string_view value) {
        if (rule_.user) return twice("user");
        if (value.empty() || value.find('"') != std::string_view::npos)
            return "user= needs a name (no blanks or quotes)";
        rule_.user = std::string(value);
        return {};
    }

    static std::string readCount(std::string_view key, std::string_view value, uint32_t& into,
                                 bool& seen) {
        if (seen) return twice(key);
        seen = true;
        const std::optional<uint64_t> number = wholeNumber(value);
        constexpr uint64_t kMost = 1000000000;
        if (!number || *number == 0 || *number > kMost)
            return std::string(key) + "= needs a whole number from 1 to " + std::to_string(kMost) +
                   ", found " + quoted(value);
        into = static_cast<uint32_t>(*number);
        return {};
    }

    std::string readChance(std::string_view value) {
        if (rule_.chance) return twice("chance");
        double number = -1;
        const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(),
                                                    number, std::chars_format::fixed);
        if (value.empty() || failure != std::errc() || end != value.data() + value.size() ||
            !(number >= 0.0 && number <= 1.0))
            return "chance= needs a number from 0 to 1, found " + quoted(value);
        rule_.chance = number;
        return {};
    }

    std::vector<std::string_view> words_;
    size_t next_ = 0;
    FaultRule& rule_;
    bool seenTimes_ = false;
    bool seenEvery_ = false;
};

// One line's rule, or none for a blank or comment line; the reason when it is no rule.
struct LineRule {
    std::optional<FaultRule> rule;
    std::string error;
};

LineRule readLine(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') return {};
    Words words = splitWords(line);
    if (!words.error.empty()) return {std::nullopt, std::move(words.error)};
    FaultRule rule;
    if (std::string error = RuleReader(std::move(words.words), rule).read(); !error.empty())
        return {std::nullopt, std::move(error)};
    return {std::move(rule), {}};
}

}  // namespace

std::string FaultRuleError::message() const {
    return "line " + std::to_string(line) + ": " + what;
}

FaultRulesOrError parseFaultRules(std::string_view text) {
    std::vector<FaultRule> rules;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        LineRule read = readLine(line);
        if (!read.error.empty()) return FaultRuleError{number, std::move(read.error)};
        if (!read.rule) continue;
        read.rule->line = number;
        rules.push_back(std::move(*read.rule));
    }
    return rules;
}

std::string_view faultStageName(FaultStage stage) {
    for (const StageRow& row : kStages)
        if (row.stage == stage) return row.name;
    return "?";
}

}  // namespace marrowin

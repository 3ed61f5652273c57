// The fault rule reader on arbitrary text: it never fails to answer, a refusal names a line of the
// text, and every rule it gives can be sent as it stands (one reply line, no CR or LF, its
// server's form) and counted by a plan.
#include <string>
#include <string_view>
#include <variant>

#include "engine/fault/fault_plan.h"
#include "engine/fault/fault_rules.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using marrowin::FaultRule;

size_t lineCount(std::string_view text) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

void checkRule(const FaultRule& rule) {
    FUZZ_CHECK(rule.line >= 1);
    FUZZ_CHECK(rule.every >= 1);
    FUZZ_CHECK(rule.milliseconds >= 0 && rule.milliseconds <= marrowin::kFaultMaxMilliseconds);
    FUZZ_CHECK(!rule.chance || (*rule.chance >= 0.0 && *rule.chance <= 1.0));
    if (rule.outcome != marrowin::FaultOutcome::Reply) return;
    const std::string& text = rule.replyText;
    FUZZ_CHECK(text.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
    FUZZ_CHECK(text.size() <= marrowin::kFaultReplyMaxLength);
    if (rule.server == marrowin::FaultServer::Smtp) {
        FUZZ_CHECK(text.size() >= 3 && text[0] >= '2' && text[0] <= '5');
    } else {
        FUZZ_CHECK(text.starts_with("+OK") || text.starts_with("-ERR"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    marrowin::FaultRulesOrError parsed = marrowin::parseFaultRules(text);
    if (const auto* error = std::get_if<marrowin::FaultRuleError>(&parsed)) {
        FUZZ_CHECK(error->line >= 1 && static_cast<size_t>(error->line) <= lineCount(text));
        FUZZ_CHECK(error->message().starts_with("line " + std::to_string(error->line) + ": "));
        return 0;
    }
    auto& rules = std::get<std::vector<FaultRule>>(parsed);
    for (const FaultRule& rule : rules) checkRule(rule);
    const marrowin::FaultPlan plan(std::move(rules), static_cast<uint32_t>(size));
    for (int n = 0; n < 4; ++n)
        plan.match(marrowin::FaultServer::Smtp, marrowin::FaultStage::Rcpt, "bob");
    return 0;
}

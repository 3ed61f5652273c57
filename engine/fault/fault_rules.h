// Fault rules: the scripted misbehaviour a client tester asks for, one rule a line, e.g.
//   smtp RCPT reply "452 4.2.2 Mailbox full" user=bob times=2
//   pop3 RETR drop every=3
// This layer only reads the text; fault_plan.h decides when a rule applies. Everything here is
// pure, so the reader is unit-tested with tables of lines and can be fuzzed alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marrowin {

enum class FaultServer { Smtp, Pop3 };

// The points of a dialogue where a rule may step in; each is a row of the stage table in
// fault_rules.cpp, so a new one is an enum value and a row.
enum class FaultStage {
    Greeting,
    // SMTP
    Helo,  // HELO and EHLO
    Auth,  // SMTP's AUTH, and POP3's when its SASL is on
    Mail,
    Rcpt,
    Data,     // before the 354 reply
    DataEnd,  // after the end mark, before the message is stored
    Rset,
    Noop,
    Quit,
    // POP3 (RSET and QUIT are shared with SMTP)
    User,
    Pass,
    Apop,
    Stat,
    List,
    Uidl,
    Retr,
    Top,
    Dele,
};

enum class FaultOutcome {
    Reply,  // send this line instead of the stage's own handling
    Drop,   // close the connection at once, with no reply
    Delay,  // wait, then carry on as normal (the server is busy)
    Stall,  // wait without reading or sending, then carry on (the server hangs)
};

struct FaultRule {
    FaultServer server = FaultServer::Smtp;
    FaultStage stage = FaultStage::Greeting;
    FaultOutcome outcome = FaultOutcome::Drop;
    std::string replyText;  // Reply: the line as sent, without its CR LF
    int milliseconds = 0;   // Delay and Stall
    std::optional<std::string> user;
    uint32_t times = 0;  // applies at most this often; 0: no limit
    uint32_t every = 1;  // applies on every N-th match only
    std::optional<double> chance;
    int line = 0;  // where the rule stood in its text, from 1
};

struct FaultRuleError {
    int line = 0;
    std::string what;
    // "line 3: unknown smtp stage "FOO" ..."
    std::string message() const;
};

using FaultRulesOrError = std::variant<std::vector<FaultRule>, FaultRuleError>;

// Reads a whole rule text (lines end with LF or CR LF; blank lines and lines starting with '#'
// are skipped). The first bad line refuses the whole text.
FaultRulesOrError parseFaultRules(std::string_view text);

// The stage's name as rules and SYSTEM lines spell it (HELO for HELO and EHLO).
std::string_view faultStageName(FaultStage stage);

// The longest reply text a rule may give: a reply line is at most 512 octets with its CR LF
// (RFC 5321, 4.5.3.1.5).
constexpr size_t kFaultReplyMaxLength = 510;
// The longest delay or stall: an hour.
constexpr int kFaultMaxMilliseconds = 3600000;

}  // namespace marrowin

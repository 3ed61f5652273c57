// What a POP3 session uses of the engine around it, and nothing more. The composition root makes
// one per engine; it outlives every session of the server.
#pragma once

#include <atomic>

#include "engine/fault/fault_plan.h"

namespace marrowin {

class MailStore;
class PopBeforeSmtpList;

struct Pop3Context {
    MailStore& store;
    PopBeforeSmtpList& popBeforeSmtp;     // a login is recorded at QUIT
    const std::atomic<bool>& randomUidl;  // read as each maildrop is opened
    const std::atomic<bool>& sasl;        // AUTH (RFC 5034); copied when a connection is accepted
    const FaultRuleHolder& faultRules;    // each session takes the current plan as it starts
};

}  // namespace marrowin

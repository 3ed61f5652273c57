// What an SMTP session uses of the engine around it, and nothing more. The composition root makes
// one per engine; it outlives every session of the server.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/fault/fault_plan.h"

namespace marrowin {

class MailStore;
class PopBeforeSmtpList;

struct SmtpContext {
    MailStore& store;
    PopBeforeSmtpList& popBeforeSmtp;
    const std::atomic<bool>& authRequired;     // copied when a connection is accepted
    const std::atomic<bool>& mailThrough;      // copied when a connection is accepted
    const std::atomic<bool>& popBeforeSmtpOn;  // read at each greeting
    // The extensions, each copied when a connection is accepted.
    const std::atomic<bool>& pipelining;
    const std::atomic<bool>& smtpUtf8;
    const std::atomic<int32_t>& sizeLimit;
    const std::atomic<bool>& enforceSize;
    const FaultRuleHolder& faultRules;  // each session takes the current plan as it starts
};

}  // namespace marrowin

// When a fault rule applies. A FaultPlan is one rule set with its counters, never changed once
// made: each session takes the plan current when it starts and keeps it to its end, so a rule set
// replaced meanwhile never changes a running dialogue. The counters are atomics shared by every
// session holding that plan.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/fault/fault_rules.h"

namespace marrowin {

class FaultPlan {
  public:
    FaultPlan(std::vector<FaultRule> rules, uint32_t seed);

    // The first rule, in text order, that matches (server, stage and user) and whose times=,
    // every= and chance= let it apply this time; null when none does. A rule's match is counted
    // only when the rules before it did not apply.
    const FaultRule* match(FaultServer server, FaultStage stage, std::string_view user) const;
    bool empty() const { return rules_.empty(); }

  private:
    struct Counters {
        std::atomic<uint64_t> matches{0};
        std::atomic<uint64_t> applied{0};
    };

    bool appliesNow(size_t index) const;

    const std::vector<FaultRule> rules_;
    const uint32_t seed_;
    const std::unique_ptr<Counters[]> counters_;
};

// user=NAME matches a name equal to NAME, or an address (NAME@domain) whose part before its last
// '@' is NAME; both compared exactly, as account names are.
bool faultUserMatches(std::string_view wanted, std::string_view user);

// A draw in [0, 1) that depends only on the seed, the rule's place and its match number, so a
// run repeats whatever other sessions do meanwhile.
double faultDraw(uint32_t seed, size_t ruleIndex, uint64_t matchNumber);

// The engine's current rule set and seed. Setting either makes a new plan with fresh counters;
// sessions already running keep theirs.
class FaultRuleHolder {
  public:
    FaultRuleHolder();
    void setRules(std::vector<FaultRule> rules);
    void setSeed(uint32_t seed);
    std::shared_ptr<const FaultPlan> current() const;

  private:
    mutable std::mutex lock_;
    std::vector<FaultRule> rules_;
    uint32_t seed_ = 0;
    std::shared_ptr<const FaultPlan> plan_;
};

}  // namespace marrowin

#include "engine/fault/fault_plan.h"

namespace marrowin {

namespace {

// SplitMix64's finaliser: a well-mixed 64-bit value from any input.
uint64_t mix(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

FaultPlan::FaultPlan(std::vector<FaultRule> rules, uint32_t seed)
    : rules_(std::move(rules)), seed_(seed), counters_(new Counters[rules_.size()]) {}

const FaultRule* FaultPlan::match(FaultServer server, FaultStage stage,
                                  std::string_view user) const {
    for (size_t index = 0; index < rules_.size(); ++index) {
        const FaultRule& rule = rules_[index];
        if (rule.server != server || rule.stage != stage) continue;
        if (rule.user && !faultUserMatches(*rule.user, user)) continue;
        if (appliesNow(index)) return &rule;
    }
    return nullptr;
}

bool FaultPlan::appliesNow(size_t index) const {
    const FaultRule& rule = rules_[index];
    Counters& counters = counters_[index];
    const uint64_t number = counters.matches.fetch_add(1) + 1;
    if (number % rule.every != 0) return false;
    if (rule.chance && faultDraw(seed_, index, number) >= *rule.chance) return false;
    if (rule.times == 0) return true;
    // Counted once it applies, so that a rule that ran out stays out under any interleaving.
    return counters.applied.fetch_add(1) < rule.times;
}

bool faultUserMatches(std::string_view wanted, std::string_view user) {
    if (user.empty()) return false;
    if (user == wanted) return true;
    const size_t at = user.rfind('@');
    return at != std::string_view::npos && user.substr(0, at) == wanted;
}

double faultDraw(uint32_t seed, size_t ruleIndex, uint64_t matchNumber) {
    const uint64_t value = mix(mix((uint64_t{seed} << 32) ^ ruleIndex) ^ matchNumber);
    return static_cast<double>(value >> 11) * 0x1.0p-53;
}

FaultRuleHolder::FaultRuleHolder() : plan_(std::make_shared<const FaultPlan>(rules_, seed_)) {}

void FaultRuleHolder::setRules(std::vector<FaultRule> rules) {
    std::lock_guard guard(lock_);
    rules_ = std::move(rules);
    plan_ = std::make_shared<const FaultPlan>(rules_, seed_);
}

void FaultRuleHolder::setSeed(uint32_t seed) {
    std::lock_guard guard(lock_);
    seed_ = seed;
    plan_ = std::make_shared<const FaultPlan>(rules_, seed_);
}

std::shared_ptr<const FaultPlan> FaultRuleHolder::current() const {
    std::lock_guard guard(lock_);
    return plan_;
}

}  // namespace marrowin

// labels: unit concurrency
// Fault rules: the text form as tables of good and bad lines, when a rule applies (times=, every=,
// chance=, user=, rule order), counters shared by threads, and the export that replaces the set.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/fault/fault_plan.h"
#include "engine/fault/fault_rules.h"
#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "marrowin/engine_client.h"
#include "tests/unit/loopback_client.h"
#include "tests/unit/recording_window.h"

namespace {

using marrowin::FaultOutcome;
using marrowin::FaultPlan;
using marrowin::FaultRule;
using marrowin::FaultRuleError;
using marrowin::FaultServer;
using marrowin::FaultStage;

std::vector<FaultRule> rulesOf(std::string_view text) {
    auto parsed = marrowin::parseFaultRules(text);
    if (const auto* error = std::get_if<FaultRuleError>(&parsed)) {
        ADD_FAILURE() << text << " -> " << error->message();
        return {};
    }
    return std::get<std::vector<FaultRule>>(parsed);
}

std::string errorOf(std::string_view text) {
    auto parsed = marrowin::parseFaultRules(text);
    if (const auto* error = std::get_if<FaultRuleError>(&parsed)) return error->message();
    return "(accepted)";
}

TEST(FaultRuleTextTest, GoodLinesGiveTheirRule) {
    struct Case {
        std::string_view line;
        FaultServer server;
        FaultStage stage;
        FaultOutcome outcome;
        std::string_view text;
        int milliseconds;
    };
    const Case cases[] = {
        {R"(smtp RCPT reply "452 4.2.2 Mailbox full" user=bob times=2)", FaultServer::Smtp,
         FaultStage::Rcpt, FaultOutcome::Reply, "452 4.2.2 Mailbox full", 0},
        {R"(smtp DATA-END reply "554 5.6.0 Rejected")", FaultServer::Smtp, FaultStage::DataEnd,
         FaultOutcome::Reply, "554 5.6.0 Rejected", 0},
        {"smtp MAIL drop", FaultServer::Smtp, FaultStage::Mail, FaultOutcome::Drop, "", 0},
        {"smtp DATA delay 5000", FaultServer::Smtp, FaultStage::Data, FaultOutcome::Delay, "",
         5000},
        {"  SMTP\tehlo   STALL 0  ", FaultServer::Smtp, FaultStage::Helo, FaultOutcome::Stall, "",
         0},
        {R"(pop3 RETR reply "-ERR [SYS/TEMP] Try later" every=3)", FaultServer::Pop3,
         FaultStage::Retr, FaultOutcome::Reply, "-ERR [SYS/TEMP] Try later", 0},
        {R"(pop3 PASS reply "-ERR [IN-USE] Locked" chance=0.2)", FaultServer::Pop3,
         FaultStage::Pass, FaultOutcome::Reply, "-ERR [IN-USE] Locked", 0},
        {R"(pop3 greeting reply "-ERR")", FaultServer::Pop3, FaultStage::Greeting,
         FaultOutcome::Reply, "-ERR", 0},
        {R"(smtp GREETING reply "554")", FaultServer::Smtp, FaultStage::Greeting,
         FaultOutcome::Reply, "554", 0},
        {"pop3 QUIT stall 3600000\r", FaultServer::Pop3, FaultStage::Quit, FaultOutcome::Stall, "",
         3600000},
        {R"(pop3 TOP reply "+OK # not a comment" user=a@b)", FaultServer::Pop3, FaultStage::Top,
         FaultOutcome::Reply, "+OK # not a comment", 0},
    };
    for (const Case& c : cases) {
        const std::vector<FaultRule> rules = rulesOf(c.line);
        ASSERT_EQ(rules.size(), 1u) << c.line;
        const FaultRule& rule = rules[0];
        EXPECT_EQ(rule.server, c.server) << c.line;
        EXPECT_EQ(rule.stage, c.stage) << c.line;
        EXPECT_EQ(rule.outcome, c.outcome) << c.line;
        EXPECT_EQ(rule.replyText, c.text) << c.line;
        EXPECT_EQ(rule.milliseconds, c.milliseconds) << c.line;
    }
    const FaultRule full =
        rulesOf(R"(smtp RCPT reply "452" user=bob times=2 every=3 chance=0.5)")[0];
    EXPECT_EQ(full.user, "bob");
    EXPECT_EQ(full.times, 2u);
    EXPECT_EQ(full.every, 3u);
    EXPECT_EQ(full.chance, 0.5);
}

TEST(FaultRuleTextTest, BlankAndCommentLinesAreSkippedAndRulesKeepTheirLineNumbers) {
    const std::vector<FaultRule> rules = rulesOf(
        "# faults for the Thursday run\r\n\n   \nsmtp MAIL drop\n  # indented\npop3 RETR drop");
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].line, 4);
    EXPECT_EQ(rules[1].line, 6);
    EXPECT_TRUE(rulesOf("").empty());
}

TEST(FaultRuleTextTest, BadLinesAreRefusedWithTheirNumberAndReason) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"imap FETCH drop", R"(line 1: expected a server (smtp or pop3), found "imap")"},
        {"smtp",
         "line 1: a stage must follow smtp (GREETING, HELO, EHLO, AUTH, MAIL, RCPT, DATA, "
         "DATA-END, RSET, NOOP, QUIT)"},
        {"smtp RETR drop", R"(line 1: unknown smtp stage "RETR" (GREETING, HELO, EHLO)"},
        {"pop3 MAIL drop", R"(line 1: unknown pop3 stage "MAIL" (GREETING, USER, PASS)"},
        {"smtp MAIL", "line 1: an outcome must follow the stage (reply, drop, delay or stall)"},
        {"smtp MAIL bounce", R"(line 1: unknown outcome "bounce" (reply, drop, delay or stall))"},
        {"smtp MAIL reply", "line 1: reply needs its text in double quotes"},
        {"smtp MAIL reply 452", "line 1: reply needs its text in double quotes"},
        {R"(smtp MAIL reply "452 full)", "line 1: the quoted text is not closed"},
        {R"(smtp MAIL reply "452"times=2)", "line 1: a blank must follow the quoted text"},
        {R"(smtp MAIL reply "OK fine")",
         "line 1: an smtp reply starts with a code from 200 to 599"},
        {R"(smtp MAIL reply "199 low")", "line 1: an smtp reply starts with a code"},
        {R"(smtp MAIL reply "600 high")", "line 1: an smtp reply starts with a code"},
        {R"(smtp MAIL reply "4521 long code")", "line 1: an smtp reply starts with a code"},
        {R"(smtp MAIL reply "452-more")", "line 1: an smtp reply starts with a code"},
        {R"(smtp MAIL reply "")", "line 1: an smtp reply starts with a code"},
        {R"(pop3 RETR reply "+OKAY")", "line 1: a pop3 reply starts with +OK or -ERR"},
        {R"(pop3 RETR reply "452 full")", "line 1: a pop3 reply starts with +OK or -ERR"},
        {"smtp MAIL reply \"452 a\rb\"", "line 1: the reply text holds a CR, LF or NUL"},
        {R"(smtp MAIL reply "452 x" extra)", R"(line 1: unexpected "extra", expected a qualifier)"},
        {"smtp DATA delay", "line 1: delay needs milliseconds, a whole number from 0 to 3600000"},
        {"smtp DATA delay -5",
         R"(line 1: delay needs milliseconds, a whole number from 0 to 3600000, found "-5")"},
        {"smtp DATA stall 3600001", "line 1: stall needs milliseconds"},
        {"smtp DATA stall 1.5", "line 1: stall needs milliseconds"},
        {"smtp MAIL drop times=0",
         R"(line 1: times= needs a whole number from 1 to 1000000000, found "0")"},
        {"smtp MAIL drop every=x", "line 1: every= needs a whole number from 1"},
        {"smtp MAIL drop times=2 times=3", "line 1: times= is given twice"},
        {"smtp MAIL drop user=a user=b", "line 1: user= is given twice"},
        {"smtp MAIL drop user=", "line 1: user= needs a name"},
        {"smtp MAIL drop chance=1.5", R"(line 1: chance= needs a number from 0 to 1, found "1.5")"},
        {"smtp MAIL drop chance=-0.1", "line 1: chance= needs a number from 0 to 1"},
        {"smtp MAIL drop chance=nan", "line 1: chance= needs a number from 0 to 1"},
        {"smtp MAIL drop chance=0.5 chance=0.5", "line 1: chance= is given twice"},
        {"smtp MAIL drop when=later", R"(line 1: unknown qualifier "when=later")"},
        {"smtp MAIL drop # trailing comment", R"(line 1: unexpected "#")"},
        // The first bad line names itself, wherever it stands.
        {"smtp MAIL drop\n\n# fine so far\npop3 RETR explode", "line 4: unknown outcome"},
    };
    for (const auto& [text, expected] : cases) {
        const std::string message = errorOf(text);
        EXPECT_TRUE(message.starts_with(expected)) << text << "\n  gave: " << message;
    }
    const std::string tooLong = "smtp MAIL reply \"452 " + std::string(507, 'x') + "\"";
    EXPECT_EQ(errorOf(tooLong), "line 1: the reply text is longer than 510 characters");
    EXPECT_EQ(rulesOf("smtp MAIL reply \"452 " + std::string(506, 'x') + "\"").size(), 1u);
}

// On an engine whose time-outs are a fiftieth of the designed ones (a 600 ms stall time-out):
// a delay counts as the server at work and outlasts the stall time-out unharmed; a stall counts
// as a stuck session, which the watchdog ends.
TEST(FaultPauseTest, TheWatchdogLeavesADelayAloneAndEndsALongStall) {
    testing_support::RecordingWindow system;
    testing_support::RecordingWindow traffic;
    marrowin::Engine engine(marrowin::Pacing().scaled(0.02));
    engine.state().attachSystemWindow(system.handle);
    marrowin::ServerControl& smtp = *engine.state().server(marrowin::kSmtp);
    smtp.trafficSink().setWindow(traffic.handle);
    const int stallTimeoutMs = engine.pacing().stallTimeoutMs;
    engine.state().faultRules.setRules(rulesOf("smtp NOOP delay " +
                                               std::to_string(3 * stallTimeoutMs) + " times=1\n" +
                                               "smtp NOOP stall 60000"));
    const int port = testing_support::freePort();
    ASSERT_TRUE(smtp.start(port, false));

    testing_support::LoopbackClient client(port);
    EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
    EXPECT_EQ(client.command("NOOP\r\n"), "250 2.0.0 Command ok\r\n");
    EXPECT_EQ(system.count("SMTP Session [0-9a-f]{8} Timeout"), 0);
    // The watchdog's forced close cuts the stall short: no reply, the connection ends.
    EXPECT_EQ(client.command("NOOP\r\n"), "");
    EXPECT_TRUE(system.waitFor("SMTP Session [0-9a-f]{8} Timeout"));
    EXPECT_TRUE(system.waitFor("SMTP Fault NOOP: stall 60000 ms"));
}

// Which of `tries` matches (from 1) the plan's first rule applies to.
std::vector<int> appliedMatches(const FaultPlan& plan, int tries, std::string_view user = "bob") {
    std::vector<int> applied;
    for (int n = 1; n <= tries; ++n)
        if (plan.match(FaultServer::Smtp, FaultStage::Rcpt, user)) applied.push_back(n);
    return applied;
}

TEST(FaultPlanTest, TimesAndEveryCountTheMatches) {
    const std::pair<std::string_view, std::vector<int>> cases[] = {
        {"smtp RCPT drop", {1, 2, 3, 4, 5, 6, 7}},
        {"smtp RCPT drop times=2", {1, 2}},
        {"smtp RCPT drop every=3", {3, 6}},
        {"smtp RCPT drop every=2 times=2", {2, 4}},
        {"smtp RCPT drop chance=0", {}},
        {"smtp RCPT drop chance=1", {1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& [text, expected] : cases) {
        const FaultPlan plan(rulesOf(text), 0);
        EXPECT_EQ(appliedMatches(plan, 7), expected) << text;
    }
}

TEST(FaultPlanTest, OnlyTheRulesServerStageAndUserMatch) {
    const FaultPlan plan(rulesOf("smtp RCPT drop user=bob"), 0);
    EXPECT_NE(plan.match(FaultServer::Smtp, FaultStage::Rcpt, "bob"), nullptr);
    EXPECT_NE(plan.match(FaultServer::Smtp, FaultStage::Rcpt, "bob@kestrevane.localhost"), nullptr);
    EXPECT_EQ(plan.match(FaultServer::Smtp, FaultStage::Rcpt, "bobby"), nullptr);
    EXPECT_EQ(plan.match(FaultServer::Smtp, FaultStage::Rcpt, "Bob"), nullptr);
    EXPECT_EQ(plan.match(FaultServer::Smtp, FaultStage::Rcpt, "alice@bob"), nullptr);
    EXPECT_EQ(plan.match(FaultServer::Smtp, FaultStage::Rcpt, ""), nullptr);
    EXPECT_EQ(plan.match(FaultServer::Smtp, FaultStage::Mail, "bob"), nullptr);
    EXPECT_EQ(plan.match(FaultServer::Pop3, FaultStage::Rcpt, "bob"), nullptr);
    // A whole address names only itself.
    const FaultPlan byAddress(rulesOf("smtp RCPT drop user=bob@example.com"), 0);
    EXPECT_NE(byAddress.match(FaultServer::Smtp, FaultStage::Rcpt, "bob@example.com"), nullptr);
    EXPECT_EQ(byAddress.match(FaultServer::Smtp, FaultStage::Rcpt, "bob@example.org"), nullptr);
}

TEST(FaultPlanTest, TheFirstRuleThatAppliesWinsAndAnExhaustedOneGivesWay) {
    const FaultPlan plan(rulesOf("smtp RCPT reply \"452 first\" times=1\n"
                                 "smtp RCPT reply \"451 second\""),
                         0);
    std::vector<std::string> texts;
    for (int n = 0; n < 3; ++n)
        texts.push_back(plan.match(FaultServer::Smtp, FaultStage::Rcpt, "bob")->replyText);
    EXPECT_EQ(texts, (std::vector<std::string>{"452 first", "451 second", "451 second"}));
}

TEST(FaultPlanTest, ChanceRepeatsWithItsSeedAndRoughlyKeepsItsRate) {
    const std::vector<FaultRule> rules = rulesOf("smtp RCPT drop chance=0.3");
    const std::vector<int> first = appliedMatches(FaultPlan(rules, 7), 1000);
    EXPECT_EQ(appliedMatches(FaultPlan(rules, 7), 1000), first);
    EXPECT_NE(appliedMatches(FaultPlan(rules, 8), 1000), first);
    // Not a statistics test: only a draw that ignores the chance lands outside this.
    EXPECT_GT(first.size(), 200u);
    EXPECT_LT(first.size(), 400u);
}

TEST(FaultPlanTest, ThreadsSharingAPlanApplyATimesRuleExactlyThatOften) {
    const FaultPlan plan(rulesOf("smtp RCPT drop times=500\nsmtp RCPT drop every=2"), 0);
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < 1000; ++n) {
                const FaultRule* rule = plan.match(FaultServer::Smtp, FaultStage::Rcpt, "");
                (rule && rule->times == 500 ? first : second) += rule ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(first.load(), 500);
    // The other 3500 matches reach the second rule, which takes every other one.
    EXPECT_EQ(second.load(), 1750);
}

TEST(FaultRuleExportTest, ABadSetIsRefusedWholeAndTheOldRulesStay) {
    const marrowin::EngineClient engine;
    marrowin::FaultRuleHolder& holder = marrowin::Engine::instance().state().faultRules;
    std::string error;
    ASSERT_TRUE(engine.setFaultRules("smtp MAIL drop", error));
    EXPECT_EQ(error, "");
    const auto before = holder.current();
    EXPECT_FALSE(engine.setFaultRules("smtp RCPT drop\nsmtp HELLO drop", error));
    EXPECT_TRUE(error.starts_with("line 2: unknown smtp stage \"HELLO\"")) << error;
    EXPECT_EQ(holder.current(), before);
    // Setting the seed keeps the rules and starts their counters afresh.
    engine.setFaultSeed(42);
    EXPECT_NE(holder.current(), before);
    EXPECT_NE(holder.current()->match(FaultServer::Smtp, FaultStage::Mail, ""), nullptr);
    EXPECT_TRUE(engine.setFaultRules(nullptr, error));
    EXPECT_TRUE(holder.current()->empty());
    engine.setFaultSeed(0);
}

}  // namespace

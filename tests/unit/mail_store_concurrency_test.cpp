// labels: unit concurrency
// Session threads look accounts up and deliver while the panel's thread adds and deletes
// accounts. Run under TSan as well; the checks here catch lookups that see a half-moved table.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/store/mail_store.h"

namespace marrowin {
namespace {

TEST(MailStoreConcurrencyTest, LookupsAndDeliveriesRaceTableChanges) {
    MailStore store;
    store.setAccount("admin", "vorpa");
    store.setAccount("steady", "pw");
    const MessageText text = makeMessageText("Subject: race\r\n\r\nbody\r\n.\r\n");

    constexpr int kReaders = 3;
    constexpr int kDeliveriesPerReader = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> missed{0};

    // The panel: churn accounts on both sides of "steady" so that it keeps moving position
    // and the table keeps growing past its capacity.
    std::thread panel([&] {
        while (!stop.load()) {
            for (int i = 0; i < 20; ++i) store.setAccount("tmp" + std::to_string(i), "x");
            store.clearMailbox("tmp3");
            for (int i = 0; i < 20; ++i) store.deleteAccount("tmp" + std::to_string(i));
            store.setAccount("steady", "pw");  // rewrites the password under readers
        }
    });

    std::vector<std::thread> sessions;
    for (int r = 0; r < kReaders; ++r) {
        sessions.emplace_back([&, r] {
            for (int i = 0; i < kDeliveriesPerReader; ++i) {
                if (!store.accountExists("steady") || store.lookupPassword("steady") != "pw" ||
                    store.findAccount("steady") == 0) {
                    missed.fetch_add(1);
                }
                store.deliverToMailbox("steady",
                                       MessageRecord(text, "<r" + std::to_string(r) + ">"));
                store.deliverToMailbox("tmp" + std::to_string(i % 20), MessageRecord(text, "<t>"));
                store.countMessages("tmp" + std::to_string(i % 7));
                store.messageText("steady", i);
                if (auto box = store.findMailbox("tmp" + std::to_string(i % 5))) {
                    if (box->tryClaim()) {
                        box->snapshot();
                        box->release();
                    }
                }
            }
        });
    }
    for (auto& t : sessions) t.join();
    stop.store(true);
    panel.join();

    EXPECT_EQ(missed.load(), 0);
    EXPECT_EQ(store.countMessages("steady"), kReaders * kDeliveriesPerReader);
    EXPECT_EQ(store.accountNames(), (std::vector<std::string>{"admin", "steady"}));
}

TEST(MailStoreConcurrencyTest, ClaimIsHeldByOneSessionAtATime) {
    MailStore store;
    store.setAccount("shared", "pw");
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};

    std::vector<std::thread> sessions;
    for (int t = 0; t < 4; ++t) {
        sessions.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto box = store.findMailbox("shared");
                if (!box->tryClaim()) continue;
                if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
                holders.fetch_sub(1);
                box->release();
            }
        });
    }
    for (auto& t : sessions) t.join();
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
}  // namespace marrowin

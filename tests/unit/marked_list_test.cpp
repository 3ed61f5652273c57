/*
 * Exercises MarkedList, a growable list that keeps a mark beside each entry. The tests cover
 * doubling growth from a capacity of 8, purging marked entries while keeping order, resetting to a
 * chosen capacity, and compound steps through visit and withLock. Contents are checked through
 * copyEntries, and the destruction of entries through a shared_ptr's use count.
 */
#include "engine/store/marked_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace marrowin {
namespace {

std::vector<std::string> contents(const MarkedList<std::string>& list) {
    return list.copyEntries();
}

TEST(MarkedListTest, GrowsByDoublingAndKeepsOrder) {
    MarkedList<std::string> list;
    EXPECT_EQ(list.capacity(), 8u);
    // Seventeen entries pass 8 and then 16, so the capacity doubles twice to reach 32.
    for (int i = 0; i < 17; ++i) list.append(std::to_string(i));
    EXPECT_EQ(list.size(), 17u);
    EXPECT_EQ(list.capacity(), 32u);
    std::vector<std::string> expected;
    for (int i = 0; i < 17; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(contents(list), expected);
}

TEST(MarkedListTest, PurgeDropsMarkedEntriesAndClosesUp) {
    MarkedList<std::string> list;
    for (const char* s : {"a", "b", "c", "d", "e"}) list.append(s);
    list.mark(1);
    list.mark(3);
    list.mark(5);  // past the end: ignored
    EXPECT_TRUE(list.isMarked(1));
    EXPECT_FALSE(list.isMarked(2));

    // purgeMarked returns how many entries remain: 5 − 2 = 3. The mark at index 5 changed nothing.
    EXPECT_EQ(list.purgeMarked(), 3u);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"a", "c", "e"}));
    // The marks went with their entries; the survivors are unmarked.
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(list.isMarked(i));
    list.append("f");
    // The newly appended entry is unmarked, so nothing is purged and the count is 4.
    EXPECT_EQ(list.purgeMarked(), 4u);
}

TEST(MarkedListTest, ResetDestroysEveryEntryAndTakesTheNewCapacity) {
    auto watched = std::make_shared<int>(0);
    MarkedList<std::shared_ptr<int>> list;
    for (int i = 0; i < 10; ++i) list.append(watched);
    list.mark(4);
    // One count for watched itself plus one for each of the ten entries gives 11. reset must
    // destroy all ten, bringing it back to 1.
    EXPECT_EQ(watched.use_count(), 11);

    list.reset(4);
    EXPECT_EQ(watched.use_count(), 1);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.capacity(), 4u);
    // Index 4 is now past the end, so it reads as unmarked. Five appends then overflow the
    // capacity of 4 and double it to 8.
    EXPECT_FALSE(list.isMarked(4));
    for (int i = 0; i < 5; ++i) list.append(watched);
    EXPECT_EQ(list.capacity(), 8u);
}

TEST(MarkedListTest, VisitAndWithLockFormCompoundSteps) {
    MarkedList<std::string> list;
    list.append("old");
    list.append("keep");

    EXPECT_FALSE(list.visit(2, [](std::string&) { FAIL() << "no entry 2"; }));
    EXPECT_TRUE(list.visit(1, [](std::string& s) { s += "!"; }));

    // Expire, then refresh or append, as one step under the re-entrant lock.
    size_t count = list.withLock([](MarkedList<std::string>& l) {
        l.forEach([&](const std::string& s, size_t i) {
            if (s == "old") l.mark(i);
        });
        l.purgeMarked();
        l.append("new");
        return l.size();
    });
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(contents(list), (std::vector<std::string>{"keep!", "new"}));
}

}  // namespace
}  // namespace marrowin

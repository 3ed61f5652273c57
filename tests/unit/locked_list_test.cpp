#include "engine/store/locked_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace marrowin {
namespace {

std::vector<std::string> contents(const LockedList<std::string>& list) {
    return list.copyEntries();
}

TEST(LockedListTest, GrowsByDoublingAndKeepsOrder) {
    LockedList<std::string> list;
    EXPECT_EQ(list.capacity(), 8u);
    for (int i = 0; i < 17; ++i) list.append(std::to_string(i));
    EXPECT_EQ(list.size(), 17u);
    EXPECT_EQ(list.capacity(), 32u);
    std::vector<std::string> expected;
    for (int i = 0; i < 17; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(contents(list), expected);
}

TEST(LockedListTest, ResetDestroysEveryEntryAndTakesTheNewCapacity) {
    auto watched = std::make_shared<int>(0);
    LockedList<std::shared_ptr<int>> list;
    for (int i = 0; i < 10; ++i) list.append(watched);
    EXPECT_EQ(watched.use_count(), 11);

    list.reset(4);
    EXPECT_EQ(watched.use_count(), 1);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.capacity(), 4u);
    for (int i = 0; i < 5; ++i) list.append(watched);
    EXPECT_EQ(list.capacity(), 8u);
}

TEST(LockedListTest, VisitReachesOnlyExistingEntries) {
    LockedList<std::string> list;
    list.append("first");
    list.append("keep");

    EXPECT_FALSE(list.visit(2, [](std::string&) { FAIL() << "no entry 2"; }));
    EXPECT_TRUE(list.visit(1, [](std::string& s) { s += "!"; }));
    EXPECT_EQ(contents(list), (std::vector<std::string>{"first", "keep!"}));
}

}  // namespace
}  // namespace marrowin

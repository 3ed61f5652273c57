// labels: unit concurrency
// Events: manual and auto reset, time-outs, waking across threads, and the pollable descriptor.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/event.h"

namespace {

using platform::Event;

// A zero timeout makes poll report the descriptor's current readiness without waiting.
bool readable(const Event& event) {
    pollfd entry{event.descriptor(), POLLIN, 0};
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

TEST(PlatformEvent, UnsetEventTimesOutAfterTheGivenTime) {
    Event event(Event::Reset::Manual);
    EXPECT_FALSE(event.wait(0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(30));
    // Checking for 29 rather than 30 ms leaves a 1 ms margin between the wait's timer and
    // steady_clock.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
}

TEST(PlatformEvent, ManualEventStaysSetUntilReset) {
    Event event(Event::Reset::Manual);
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(-1));  // set before the wait: returns at once
    // On a manual event, take reports that the event is set and leaves it set.
    EXPECT_TRUE(event.take());
    EXPECT_TRUE(event.isSet());
    event.reset();
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.wait(0));
}

TEST(PlatformEvent, AutoEventIsTakenByOneWait) {
    Event event(Event::Reset::Auto);
    event.set();
    event.set();  // setting twice still releases one wait
    EXPECT_TRUE(event.wait(-1));
    // The wait used up the set, so the event is clear and take finds nothing.
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.wait(0));
    EXPECT_FALSE(event.take());
}

TEST(PlatformEvent, InitiallySetEvents) {
    Event manual(Event::Reset::Manual, true);
    Event automatic(Event::Reset::Auto, true);
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(automatic.wait(0));
    EXPECT_TRUE(manual.isSet());
    // The auto event's first wait clears its initial set, while the manual event stays set.
    EXPECT_FALSE(automatic.isSet());
}

TEST(PlatformEvent, DescriptorIsReadableExactlyWhileSet) {
    Event manual(Event::Reset::Manual);
    Event automatic(Event::Reset::Auto);
    EXPECT_FALSE(readable(manual));
    EXPECT_FALSE(readable(automatic));

    manual.set();
    automatic.set();
    EXPECT_TRUE(readable(manual));
    EXPECT_TRUE(readable(automatic));

    EXPECT_TRUE(manual.take());
    EXPECT_TRUE(automatic.take());
    // After take, the manual event's descriptor stays readable while the auto event's does not, so
    // the descriptor follows the set state.
    EXPECT_TRUE(readable(manual));
    EXPECT_FALSE(readable(automatic));

    manual.reset();
    EXPECT_FALSE(readable(manual));
    automatic.set();
    // A set followed by a reset must also leave the descriptor unreadable.
    automatic.reset();
    EXPECT_FALSE(readable(automatic));
}

TEST(PlatformEvent, SetFromAnotherThreadWakesWaitAndPoll) {
    Event event(Event::Reset::Auto);
    std::thread setter([&] {
        platform::sleepMs(20);
        event.set();
    });
    EXPECT_TRUE(event.wait(-1));
    setter.join();

    Event polled(Event::Reset::Manual);
    std::thread later([&] {
        platform::sleepMs(20);
        polled.set();
    });
    pollfd entry{polled.descriptor(), POLLIN, 0};
    // poll waits up to 10 s for the other thread's set; a result of 1 means the descriptor became
    // readable.
    EXPECT_EQ(poll(&entry, 1, 10000), 1);
    later.join();
}

TEST(PlatformEvent, OneSetOfAnAutoEventReleasesOneOfTwoWaiters) {
    Event event(Event::Reset::Auto);
    std::atomic<int> woken{0};
    auto waiter = [&] {
        if (event.wait(-1)) ++woken;
    };
    std::thread first(waiter), second(waiter);
    platform::sleepMs(20);
    event.set();
    // Waits up to about 5 s (1000 × 5 ms) for the first wake-up before counting.
    for (int i = 0; i < 1000 && woken.load() == 0; ++i) platform::sleepMs(5);
    platform::sleepMs(50);  // room for a wrong second wake-up to show
    EXPECT_EQ(woken.load(), 1);
    // The second set releases the remaining waiter, so both threads can be joined.
    event.set();
    first.join();
    second.join();
    EXPECT_EQ(woken.load(), 2);
}

}  // namespace

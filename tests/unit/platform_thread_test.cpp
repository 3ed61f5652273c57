// labels: unit concurrency
// Detached threads: the wait for them ends only after everything a thread's body captured is
// destroyed, because a host may unload the starter's library as soon as the wait returns.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/clock.h"
#include "platform/thread.h"

namespace {

// Its destructor is slow, as code of the starting library that runs after the body returned.
struct SlowToDestroy {
    std::atomic<bool>& destroyed;
    ~SlowToDestroy() {
        platform::sleepMs(300);
        destroyed.store(true);
    }
};

TEST(DetachedThreadTest, WaitEndsAfterTheCapturesAreDestroyed) {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> ran{false};
    auto capture = std::make_shared<SlowToDestroy>(destroyed);
    platform::startDetachedThread([capture, &ran] { ran.store(true); });
    capture.reset();
    ASSERT_TRUE(platform::waitForDetachedThreads(10000));
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(destroyed.load());
}

TEST(DetachedThreadTest, WaitGivesUpOnAThreadThatIsStillRunning) {
    std::atomic<bool> release{false};
    platform::startDetachedThread([&release] {
        while (!release.load()) platform::sleepMs(5);
    });
    EXPECT_FALSE(platform::waitForDetachedThreads(50));
    release.store(true);
    EXPECT_TRUE(platform::waitForDetachedThreads(10000));
}

}  // namespace

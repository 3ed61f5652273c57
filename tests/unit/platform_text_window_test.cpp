// labels: unit concurrency
// The text-window registry: routing to callbacks, silent failure for unknown and destroyed
// handles, handles never reused, and callbacks that run without the registry lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_window.h"

namespace {

struct Recorder {
    std::mutex mutex;
    std::string text;
    int scrolls = 0;
    std::atomic<int> calls{0};

    static void replaceSelection(void* context, const char* text) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lock(self->mutex);
        self->text += text;
        ++self->calls;
    }
    static void scrollCaret(void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lock(self->mutex);
        ++self->scrolls;
        ++self->calls;
    }
    static void setText(void* context, const char* text) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard lock(self->mutex);
        self->text = text;
        ++self->calls;
    }

    int32_t create() { return TextWindow_Create(replaceSelection, scrollCaret, setText, this); }
};

// Runs body on its own thread and reports whether it finished in time, so that a deadlock
// fails the test instead of hanging it.
bool finishesInTime(std::function<void()> body) {
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([body = std::move(body), done] {
        body();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

TEST(PlatformTextWindow, CallsReachTheWindowsOwnCallbacks) {
    Recorder one, two;
    const int32_t first = one.create();
    const int32_t second = two.create();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    ASSERT_NE(first, second);

    EXPECT_EQ(TextWindow_ReplaceSelection(first, "abc"), 1);
    EXPECT_EQ(TextWindow_ReplaceSelection(first, "def"), 1);
    EXPECT_EQ(TextWindow_ScrollCaret(first), 1);
    EXPECT_EQ(TextWindow_SetText(second, "whole"), 1);
    EXPECT_EQ(one.text, "abcdef");
    EXPECT_EQ(one.scrolls, 1);
    EXPECT_EQ(two.text, "whole");
    EXPECT_EQ(two.scrolls, 0);

    TextWindow_Destroy(first);
    TextWindow_Destroy(second);
}

TEST(PlatformTextWindow, UnknownAndDestroyedHandlesFailSilently) {
    Recorder recorder;
    const int32_t handle = recorder.create();
    TextWindow_Destroy(handle);
    TextWindow_Destroy(handle);  // twice: still silent

    for (int32_t bad : {handle, 0, -1, INT32_MAX}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(TextWindow_ReplaceSelection(bad, "x"), 0);
        EXPECT_EQ(TextWindow_ScrollCaret(bad), 0);
        EXPECT_EQ(TextWindow_SetText(bad, "x"), 0);
        TextWindow_Destroy(bad);
    }
    EXPECT_EQ(recorder.calls.load(), 0);
}

TEST(PlatformTextWindow, HandlesAreNeverReusedEvenAcrossThreads) {
    std::mutex mutex;
    std::vector<int32_t> handles;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            Recorder recorder;
            for (int i = 0; i < 200; ++i) {
                const int32_t handle = recorder.create();
                TextWindow_Destroy(handle);
                std::lock_guard lock(mutex);
                handles.push_back(handle);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const std::set<int32_t> distinct(handles.begin(), handles.end());
    EXPECT_EQ(distinct.size(), handles.size());
    EXPECT_GT(*std::min_element(handles.begin(), handles.end()), 0);
}

// Two threads inside callbacks of the same window at once: each waits in its callback until the
// other has arrived, which only works if no registry lock is held around the call.
TEST(PlatformTextWindow, CallbacksRunOnSeveralThreadsAtOnce) {
    struct Meeting {
        std::mutex mutex;
        std::condition_variable arrived;
        int inside = 0;
        int met = 0;  // callers that saw the other one inside too
    } meeting;
    auto meet = [](void* context, const char*) {
        auto* m = static_cast<Meeting*>(context);
        std::unique_lock lock(m->mutex);
        ++m->inside;
        m->arrived.notify_all();
        if (m->arrived.wait_for(lock, std::chrono::seconds(5), [m] { return m->inside >= 2; })) {
            ++m->met;
        }
    };
    const int32_t handle = TextWindow_Create(meet, nullptr, meet, &meeting);
    std::thread other([&] { TextWindow_ReplaceSelection(handle, "a"); });
    TextWindow_SetText(handle, "b");
    other.join();
    {
        std::lock_guard lock(meeting.mutex);
        EXPECT_EQ(meeting.inside, 2);
        EXPECT_EQ(meeting.met, 2) << "the callbacks did not overlap";
    }

    // Many callers at once all get through.
    Recorder recorder;
    const int32_t busy = recorder.create();
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([busy] {
            for (int i = 0; i < 500; ++i) {
                TextWindow_ReplaceSelection(busy, "x");
                TextWindow_ScrollCaret(busy);
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(recorder.calls.load(), 4 * 500 * 2);
    EXPECT_EQ(recorder.text.size(), 4u * 500u);

    TextWindow_Destroy(handle);
    TextWindow_Destroy(busy);
}

// A callback that creates and destroys windows, its own included, re-enters the registry.
TEST(PlatformTextWindow, CallbackMayCreateAndDestroyWindows) {
    struct Reentrant {
        int32_t self = 0;
        int32_t created = 0;
    } state;
    auto reenter = [](void* context, const char*) {
        auto* s = static_cast<Reentrant*>(context);
        s->created = TextWindow_Create(nullptr, nullptr, nullptr, nullptr);
        TextWindow_SetText(s->created, "nested");
        TextWindow_Destroy(s->created);
        TextWindow_Destroy(s->self);
    };
    state.self = TextWindow_Create(reenter, nullptr, nullptr, &state);

    ASSERT_TRUE(finishesInTime([&] { TextWindow_ReplaceSelection(state.self, "go"); }))
        << "a callback re-entering the registry deadlocked";
    EXPECT_GT(state.created, state.self);
    EXPECT_EQ(TextWindow_ReplaceSelection(state.self, "again"), 0);
}

// Destroy must not return while another thread is still inside one of the window's callbacks:
// the owner frees the callbacks' context right after it. New calls fail at once meanwhile.
TEST(PlatformTextWindow, DestroyWaitsForACallbackRunningOnAnotherThread) {
    struct Gate {
        std::promise<void> entered;
        std::promise<void> release;
        std::atomic<bool> returned{false};
        std::atomic<bool> destroyReturnedEarly{false};
    };
    auto gate = std::make_unique<Gate>();
    auto hold = [](void* context, const char*) {
        auto* g = static_cast<Gate*>(context);
        g->entered.set_value();
        g->release.get_future().wait();
        // Still inside the callback: Destroy must not have returned yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (g->returned.load()) g->destroyReturnedEarly.store(true);
    };
    const int32_t handle = TextWindow_Create(hold, nullptr, nullptr, gate.get());
    std::thread writer([&] { TextWindow_ReplaceSelection(handle, "line"); });
    gate->entered.get_future().wait();

    std::thread destroyer([&] {
        TextWindow_Destroy(handle);
        gate->returned.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(gate->returned.load()) << "Destroy returned while a callback was running";
    EXPECT_EQ(TextWindow_SetText(handle, "new call"), 0)
        << "the window is already gone for new calls";
    gate->release.set_value();
    writer.join();
    destroyer.join();
    EXPECT_FALSE(gate->destroyReturnedEarly.load());
    gate.reset();  // what a host does as soon as Destroy returns
}

// A callback that destroys its own window while another thread is also inside one of its
// callbacks waits for that thread only, never for itself.
TEST(PlatformTextWindow, CallbackDestroyingItsOwnWindowWaitsOnlyForOthers) {
    struct Pair {
        int32_t handle = 0;
        std::promise<void> otherInside;
        std::promise<void> otherMayLeave;
        std::atomic<bool> otherLeft{false};
        std::atomic<bool> destroyWaited{false};
    } pair;
    auto other = [](void* context, const char*) {
        auto* p = static_cast<Pair*>(context);
        p->otherInside.set_value();
        p->otherMayLeave.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        p->otherLeft.store(true);
    };
    auto destroyer = [](void* context, const char*) {
        auto* p = static_cast<Pair*>(context);
        p->otherMayLeave.set_value();
        TextWindow_Destroy(p->handle);
        p->destroyWaited.store(p->otherLeft.load());
    };
    pair.handle = TextWindow_Create(other, nullptr, destroyer, &pair);
    std::thread first([&] { TextWindow_ReplaceSelection(pair.handle, "x"); });
    pair.otherInside.get_future().wait();
    ASSERT_TRUE(finishesInTime([&] { TextWindow_SetText(pair.handle, "y"); }))
        << "a callback destroying its own window deadlocked";
    first.join();
    EXPECT_TRUE(pair.destroyWaited.load()) << "Destroy did not wait for the other thread";
}

}  // namespace

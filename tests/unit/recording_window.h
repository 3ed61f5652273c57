// A text window for tests that collects what the engine gives it, and can hold a caller inside
// the window the way a slow view does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <string_view>

#include "platform/text_window.h"

namespace testing_support {

// Collects what it is given. Appends that contain holdOn wait until release() (or at most 20 s,
// so that a fault cannot hang the run). Keep it alive longer than the engine that writes to it.
struct RecordingWindow {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    std::string holdOn;
    bool released = false;
    int heldCalls = 0;
    int32_t handle = TextWindow_Create(&append, nullptr, nullptr, this);

    ~RecordingWindow() { TextWindow_Destroy(handle); }

    static void append(void* context, const char* more) {
        auto* window = static_cast<RecordingWindow*>(context);
        std::unique_lock lock(window->mutex);
        if (!window->holdOn.empty() &&
            std::string_view(more).find(window->holdOn) != std::string_view::npos) {
            ++window->heldCalls;
            window->changed.notify_all();
            window->changed.wait_for(lock, std::chrono::seconds(20),
                                     [window] { return window->released; });
        }
        window->text += more;
        window->changed.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    int count(const std::string& pattern) {
        std::lock_guard lock(mutex);
        return matches(std::regex(pattern));
    }
    // Counts whole lines once, as they arrive: scanning the whole text again at every append takes
    // quadratic time, which a flood of sessions under a sanitizer on a busy machine outlasts.
    bool waitFor(const std::string& pattern, int wanted = 1) {
        std::unique_lock lock(mutex);
        const std::regex regex(pattern);
        size_t countedTo = 0;
        int counted = 0;
        const auto enough = [&] {
            const size_t lineEnd = text.rfind('\n');
            if (lineEnd != std::string::npos && lineEnd + 1 > countedTo) {
                counted += matches(regex, countedTo, lineEnd + 1);
                countedTo = lineEnd + 1;
            }
            return counted + matches(regex, countedTo, text.size()) >= wanted;
        };
        return changed.wait_for(lock, std::chrono::seconds(30), enough);
    }
    bool waitForHeld() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return heldCalls > 0; });
    }

  private:
    // Called with the mutex held.
    int matches(const std::regex& regex, size_t from = 0, size_t to = std::string::npos) const {
        const auto end = to >= text.size() ? text.end() : text.begin() + to;
        return static_cast<int>(
            std::distance(std::sregex_iterator(text.begin() + from, end, regex), {}));
    }
};

}  // namespace testing_support

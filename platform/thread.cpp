#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

void lowerOwnPriority() {
    // Linux keeps a nice value per thread; 19 is the lowest priority a normal process may take.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

struct DetachedCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

// Never destroyed: at process exit a library's unload runs after the static objects are gone, and
// it may still wait here.
DetachedCount& detachedCount() {
    static DetachedCount* const count = new DetachedCount;
    return *count;
}

}  // namespace

std::thread startLowPriorityThread(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        lowerOwnPriority();
        body();
    });
}

void startDetachedThread(std::function<void()> body) {
    DetachedCount& count = detachedCount();
    {
        std::lock_guard lock(count.mutex);
        ++count.running;
    }
    auto countOut = [&count] {
        std::lock_guard lock(count.mutex);
        --count.running;
        count.changed.notify_all();
    };
    try {
        std::thread([body = std::move(body), countOut]() mutable {
            lowerOwnPriority();
            body();
            body = nullptr;  // runs the starter's destructors while its library is surely loaded
            countOut();
        }).detach();
    } catch (...) {
        countOut();  // the thread never existed, so nothing will count it out
        throw;
    }
}

bool waitForDetachedThreads(int timeoutMs) {
    DetachedCount& count = detachedCount();
    std::unique_lock lock(count.mutex);
    return count.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return count.running == 0; });
}

}  // namespace platform

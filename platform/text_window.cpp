#include "platform/text_window.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct WindowCallbacks {
    TextWindowTextFn replaceSelection;
    TextWindowFn scrollCaret;
    TextWindowTextFn setText;
    void* context;
};

// One registered window and the threads that are inside one of its callbacks right now.
struct Window {
    WindowCallbacks callbacks;
    std::vector<std::thread::id> callers;

    bool calledByOthers() const {
        const auto self = std::this_thread::get_id();
        return std::any_of(callers.begin(), callers.end(), [&](auto id) { return id != self; });
    }
};

class WindowRegistry {
  public:
    int32_t add(const WindowCallbacks& callbacks) {
        std::lock_guard lock(mutex_);
        int32_t handle = nextHandle_++;
        windows_[handle] = std::make_shared<Window>(Window{callbacks, {}});
        return handle;
    }

    // Unregisters the window at once, then waits until no other thread is inside one of its
    // callbacks. The destroying thread's own calls are not waited for: a callback may destroy
    // its own window.
    void remove(int32_t handle) {
        std::unique_lock lock(mutex_);
        auto found = windows_.find(handle);
        if (found == windows_.end()) return;
        std::shared_ptr<Window> window = std::move(found->second);
        windows_.erase(found);
        callEnded_.wait(lock, [&] { return !window->calledByOthers(); });
    }

    // Runs `call` with the window's callbacks and no lock held; false if there is no such window.
    template <typename Call>
    bool call(int32_t handle, Call&& call) {
        std::shared_ptr<Window> window;
        {
            std::lock_guard lock(mutex_);
            auto found = windows_.find(handle);
            if (found == windows_.end()) return false;
            window = found->second;
            window->callers.push_back(std::this_thread::get_id());
        }
        struct LeaveCall {
            WindowRegistry& registry;
            Window& window;
            ~LeaveCall() { registry.leave(window); }
        } leave{*this, *window};
        call(window->callbacks);
        return true;
    }

  private:
    void leave(Window& window) {
        std::lock_guard lock(mutex_);
        auto& callers = window.callers;
        callers.erase(std::find(callers.begin(), callers.end(), std::this_thread::get_id()));
        callEnded_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable callEnded_;
    std::unordered_map<int32_t, std::shared_ptr<Window>> windows_;
    int32_t nextHandle_ = 1;
};

// Never destroyed: engine threads that finish while the process exits (the engine's unload joins
// them) may still write to a window after this library's static objects are gone.
WindowRegistry& registry() {
    static WindowRegistry* const instance = new WindowRegistry;
    return *instance;
}

}  // namespace

extern "C" {

int32_t TextWindow_Create(TextWindowTextFn replaceSelection, TextWindowFn scrollCaret,
                          TextWindowTextFn setText, void* context) {
    return registry().add({replaceSelection, scrollCaret, setText, context});
}

void TextWindow_Destroy(int32_t handle) {
    registry().remove(handle);
}

int TextWindow_ReplaceSelection(int32_t handle, const char* text) {
    return registry().call(handle, [text](const WindowCallbacks& window) {
        if (window.replaceSelection && text) window.replaceSelection(window.context, text);
    });
}

int TextWindow_ScrollCaret(int32_t handle) {
    return registry().call(handle, [](const WindowCallbacks& window) {
        if (window.scrollCaret) window.scrollCaret(window.context);
    });
}

int TextWindow_SetText(int32_t handle, const char* text) {
    return registry().call(handle, [text](const WindowCallbacks& window) {
        if (window.setText && text) window.setText(window.context, text);
    });
}

}  // extern "C"

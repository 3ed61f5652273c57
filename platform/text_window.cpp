#include "platform/text_window.h"

#include <mutex>
#include <unordered_map>

namespace {

struct WindowCallbacks {
    TextWindowTextFn replaceSelection;
    TextWindowFn scrollCaret;
    TextWindowTextFn setText;
    void* context;
};

class WindowRegistry {
public:
    int32_t add(const WindowCallbacks& callbacks) {
        std::lock_guard lock(mutex_);
        int32_t handle = nextHandle_++;
        windows_[handle] = callbacks;
        return handle;
    }

    void remove(int32_t handle) {
        std::lock_guard lock(mutex_);
        windows_.erase(handle);
    }

    // Copies the callbacks out so that no lock is held while a callback runs.
    bool find(int32_t handle, WindowCallbacks& out) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(handle);
        if (found == windows_.end()) return false;
        out = found->second;
        return true;
    }

private:
    std::mutex mutex_;
    std::unordered_map<int32_t, WindowCallbacks> windows_;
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

void TextWindow_Destroy(int32_t handle) { registry().remove(handle); }

int TextWindow_ReplaceSelection(int32_t handle, const char* text) {
    WindowCallbacks window;
    if (!registry().find(handle, window)) return 0;
    if (window.replaceSelection && text) window.replaceSelection(window.context, text);
    return 1;
}

int TextWindow_ScrollCaret(int32_t handle) {
    WindowCallbacks window;
    if (!registry().find(handle, window)) return 0;
    if (window.scrollCaret) window.scrollCaret(window.context);
    return 1;
}

int TextWindow_SetText(int32_t handle, const char* text) {
    WindowCallbacks window;
    if (!registry().find(handle, window)) return 0;
    if (window.setText && text) window.setText(window.context, text);
    return 1;
}

}  // extern "C"

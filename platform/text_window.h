// Text windows: the handles through which engine threads append to, scroll and replace the
// panel's text views. Handles are small positive integers and never reused within a process.
// No lock is held while a callback runs.
//
// TextWindow_Destroy unregisters the window at once (later calls on the handle fail) and returns
// only when no call on that handle is still running on another thread, so the owner may free the
// callbacks and `context` as soon as it returns. A callback that destroys its own window does not
// wait for itself. The price: a host whose callbacks wait for the thread that destroys the window
// (the panel's adapter waits for the GUI thread) must release every such wait before it destroys
// the window, or the two wait for each other; the panel's adapter stops taking requests and
// deletes the queued ones first. Hosts detach a window from the engine before destroying it.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MARROWIN_PLATFORM_API __attribute__((visibility("default")))

typedef void (*TextWindowTextFn)(void *context, const char *text);
typedef void (*TextWindowFn)(void *context);

MARROWIN_PLATFORM_API int32_t TextWindow_Create(TextWindowTextFn replaceSelection,
                                                TextWindowFn scrollCaret, TextWindowTextFn setText,
                                                void *context);
MARROWIN_PLATFORM_API void TextWindow_Destroy(int32_t handle);
MARROWIN_PLATFORM_API int TextWindow_ReplaceSelection(int32_t handle, const char *text);
MARROWIN_PLATFORM_API int TextWindow_ScrollCaret(int32_t handle);
MARROWIN_PLATFORM_API int TextWindow_SetText(int32_t handle, const char *text);

#ifdef __cplusplus
}
#endif

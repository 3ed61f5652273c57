// Text windows: the handles through which engine threads append to, scroll and replace the
// panel's text views. Handles are small positive integers and never reused within a process.
// No lock is held while a callback runs, so a call that began before TextWindow_Destroy may still
// be running after it returns: the owner keeps `context` usable until no engine thread can be in
// a call (the panel gives each view a link that lives as long as the process).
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

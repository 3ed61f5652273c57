// The engine's nine exports: the whole contract between the control panel and the engine.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MARROWIN_ENGINE_API __attribute__((visibility("default")))

// Server codes
#define MARROWIN_SYSTEM 0
#define MARROWIN_SMTP 1
#define MARROWIN_POP3 2

// 0 when the server listens after the call (started now or already running); -1 when its port
// could not be opened (the SYSTEM log says why). Unknown server codes are ignored and give 0.
MARROWIN_ENGINE_API int32_t Server_Initialize(int32_t server, int32_t port, int32_t ipv6);
MARROWIN_ENGINE_API int32_t Server_Close(int32_t server);
MARROWIN_ENGINE_API int32_t Server_Command(int32_t server, int32_t operation, int32_t reserved1,
                                           int32_t reserved2);
MARROWIN_ENGINE_API int32_t Server_State(int32_t server, int32_t setting, int32_t value,
                                         int32_t reserved);
MARROWIN_ENGINE_API int32_t Server_Log(int32_t server, int32_t operation, int32_t window,
                                       int32_t reserved);
MARROWIN_ENGINE_API int32_t Server_Version(void);
MARROWIN_ENGINE_API int32_t MailBox_State(int32_t server, int32_t operation, const char *name,
                                          void *argument);
MARROWIN_ENGINE_API int32_t MailBox_Get(int32_t server, int32_t index, int32_t window,
                                        const char *name);
MARROWIN_ENGINE_API int32_t Server_Send(int32_t server, int32_t count, const char *text,
                                        const char *name);

#ifdef __cplusplus
}
#endif

// The six server exports. Every one returns 0 (Server_Version excepted, and Server_Initialize when
// its port could not be opened or its TLS certificate not used) and ignores codes it does not
// know; the SYSTEM log says what happened.
#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "marrowin/engine_api.h"

using marrowin::Engine;
using marrowin::ServerControl;

namespace {

ServerControl* serverFor(int32_t code) {
    return Engine::instance().state().server(code);
}

int defaultPort(int32_t server) {
    return server == MARROWIN_SMTP ? MARROWIN_SMTP_DEFAULT_PORT : MARROWIN_POP3_DEFAULT_PORT;
}

}  // namespace

extern "C" {

int32_t Server_Initialize(int32_t server, int32_t port, int32_t ipv6) {
    ServerControl* control = serverFor(server);
    if (!control) return 0;
    const bool running = control->start(port == 0 ? defaultPort(server) : port, ipv6 == 1);
    return running ? MARROWIN_STARTED : MARROWIN_START_FAILED;
}

int32_t Server_Close(int32_t server) {
    if (ServerControl* control = serverFor(server)) control->close();
    return 0;
}

int32_t Server_Command(int32_t server, int32_t operation, int32_t, int32_t) {
    ServerControl* control = serverFor(server);
    if (!control) return 0;
    if (operation == MARROWIN_REQUEST_STOP) control->requestStop();
    if (operation == MARROWIN_STATUS_REPORT) control->statusReport();
    return 0;
}

int32_t Server_State(int32_t server, int32_t setting, int32_t value, int32_t) {
    Engine::instance().state().switches.set(server, setting, value != 0);
    Engine::instance().state().switches.setNumber(server, setting, value);
    Engine::instance().state().tls.set(server, setting, value);
    Engine::instance().state().setPacing(server, setting, value);
    Engine::instance().state().setFaultSeed(server, setting, value);
    return 0;
}

int32_t Server_Log(int32_t server, int32_t operation, int32_t window, int32_t) {
    if (operation != MARROWIN_LOG_DETACH && operation != MARROWIN_LOG_ATTACH) return 0;
    const int32_t attached = operation == MARROWIN_LOG_ATTACH ? window : 0;
    auto& state = Engine::instance().state();
    if (server == MARROWIN_SYSTEM) {
        state.attachSystemWindow(attached);
    } else if (ServerControl* control = state.server(server)) {
        control->trafficSink().setWindow(attached);
    }
    return 0;
}

int32_t Server_Version(void) {
    return MARROWIN_ENGINE_VERSION;
}

}  // extern "C"

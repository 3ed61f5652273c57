#include "tests/panel/fake_engine.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "marrowin/engine_api.h"

namespace {

std::mutex mutex;
std::vector<std::string> calls;
int32_t version = 1410;
int32_t messageCount = 0;
std::set<int32_t> refusedPorts;
std::string tlsRefusal;                                      // empty: the pair is usable
std::map<std::pair<int32_t, int32_t>, int32_t> tlsSettings;  // by server and setting

template <typename... Args>
void record(const char* name, const Args&... args) {
    std::ostringstream call;
    call << name << '(';
    [[maybe_unused]] const char* separator = "";
    ((call << separator << args, separator = ","), ...);
    call << ')';
    std::lock_guard lock(mutex);
    calls.push_back(call.str());
}

const char* text(const char* value) {
    return value ? value : "null";
}

// The line, from 1, that starts with the refused word; 0 when none does.
int badRuleLine(const std::string& rules) {
    std::istringstream lines(rules);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number)
        if (line.rfind(fakeEngineBadRuleWord, 0) == 0) return number;
    return 0;
}

}  // namespace

std::vector<std::string> fakeEngineCalls() {
    std::lock_guard lock(mutex);
    return calls;
}

void fakeEngineReset() {
    std::lock_guard lock(mutex);
    calls.clear();
    version = 1410;
    messageCount = 0;
    refusedPorts.clear();
    tlsRefusal.clear();
    tlsSettings.clear();
}

void fakeEngineRefuseTlsPair(const char* reason) {
    std::lock_guard lock(mutex);
    tlsRefusal = reason;
}

void fakeEngineSetVersion(int32_t value) {
    std::lock_guard lock(mutex);
    version = value;
}

void fakeEngineSetMessageCount(int32_t value) {
    std::lock_guard lock(mutex);
    messageCount = value;
}

void fakeEngineRefusePort(int32_t port) {
    std::lock_guard lock(mutex);
    refusedPorts.insert(port);
}

extern "C" {

int32_t Server_Initialize(int32_t server, int32_t port, int32_t ipv6) {
    record("Server_Initialize", server, port, ipv6);
    std::lock_guard lock(mutex);
    const bool tlsSet = tlsSettings[{server, MARROWIN_SMTP_TLS_MODE}] != 0 ||
                        tlsSettings[{server, MARROWIN_SMTP_TLS_PORT}] != 0;
    const bool tlsFails = !tlsRefusal.empty() && tlsSet;
    return refusedPorts.count(port) || tlsFails ? MARROWIN_START_FAILED : MARROWIN_STARTED;
}

int32_t Server_Close(int32_t server) {
    record("Server_Close", server);
    return 0;
}

int32_t Server_Command(int32_t server, int32_t operation, int32_t reserved1, int32_t reserved2) {
    record("Server_Command", server, operation, reserved1, reserved2);
    return 0;
}

int32_t Server_State(int32_t server, int32_t setting, int32_t value, int32_t reserved) {
    record("Server_State", server, setting, value, reserved);
    // Both servers' TLS settings have the same codes.
    static_assert(MARROWIN_SMTP_TLS_MODE == MARROWIN_POP3_TLS_MODE &&
                  MARROWIN_SMTP_TLS_PORT == MARROWIN_POP3_TLS_PORT);
    if (setting == MARROWIN_SMTP_TLS_MODE || setting == MARROWIN_SMTP_TLS_PORT) {
        std::lock_guard lock(mutex);
        tlsSettings[{server, setting}] = value;
    }
    return 0;
}

int32_t Server_Log(int32_t server, int32_t operation, int32_t window, int32_t reserved) {
    record("Server_Log", server, operation, window, reserved);
    return 0;
}

int32_t Server_Version(void) {
    record("Server_Version");
    std::lock_guard lock(mutex);
    return version;
}

int32_t MailBox_State(int32_t server, int32_t operation, const char* name, void* argument) {
    if (operation == MARROWIN_COUNT_MESSAGES && argument) {
        record("MailBox_State", server, operation, text(name), "count");
        std::lock_guard lock(mutex);
        *static_cast<int32_t*>(argument) = messageCount;
        return 0;
    }
    if (operation == MARROWIN_TLS_FINGERPRINT || operation == MARROWIN_EXPORT_TLS_CERTIFICATE) {
        record("MailBox_State", server, operation, text(name), "buffer");
        std::lock_guard lock(mutex);
        const std::string answer = tlsRefusal.empty() ? fakeEngineFingerprint : tlsRefusal;
        std::strncpy(static_cast<char*>(argument), answer.c_str(), MARROWIN_TLS_TEXT_SIZE - 1);
        return tlsRefusal.empty() ? MARROWIN_TLS_DONE : 0;
    }
    if (operation == MARROWIN_SET_FAULT_RULES) {
        record("MailBox_State", server, operation, text(name), "buffer");
        const int line = badRuleLine(text(name));
        if (line == 0) return MARROWIN_FAULT_RULES_SET;
        const std::string reason = "line " + std::to_string(line) + ": " + fakeEngineBadRuleReason;
        std::strncpy(static_cast<char*>(argument), reason.c_str(), MARROWIN_FAULT_TEXT_SIZE - 1);
        return 0;
    }
    record("MailBox_State", server, operation, text(name),
           text(static_cast<const char*>(argument)));
    return operation == MARROWIN_SET_ACCOUNT ? MARROWIN_ACCOUNT_SET : 0;
}

int32_t MailBox_Get(int32_t server, int32_t index, int32_t window, const char* name) {
    record("MailBox_Get", server, index, window, text(name));
    return 0;
}

int32_t Server_Send(int32_t server, int32_t count, const char* text_, const char* name) {
    record("Server_Send", server, count, text(text_), text(name));
    return 0;
}

}  // extern "C"

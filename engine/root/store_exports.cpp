// The control panel's three ways into the mail store: manage accounts (and name the TLS
// certificate files, read its fingerprint, export it, set the fault rules), show a message, inject
// test mail. Only the certificate's reads and the fault rules report a failure.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "engine/fault/fault_rules.h"
#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "engine/store/mail_store.h"
#include "engine/tls/tls_credentials.h"
#include "marrowin/engine_api.h"
#include "platform/text_window.h"

namespace {

marrowin::MailStore& store() {
    return marrowin::Engine::instance().store();
}

void putText(void* buffer, const std::string& text, size_t size = MARROWIN_TLS_TEXT_SIZE) {
    if (!buffer) return;
    auto* chars = static_cast<char*>(buffer);
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(chars, text.data(), length);
    chars[length] = '\0';
}

// The certificate a TLS start would use: its fingerprint into `buffer`, and written to
// `exportFile` when one is named; the reason into `buffer` when either fails.
int32_t describeCertificate(const char* exportFile, void* buffer) {
    namespace tls = marrowin::tls;
    tls::Outcome<tls::TlsCredentials> loaded =
        marrowin::Engine::instance().state().tls.credentials();
    if (const auto* error = std::get_if<tls::TlsError>(&loaded)) {
        putText(buffer, error->message);
        return 0;
    }
    const tls::TlsCredentials& credentials = std::get<tls::TlsCredentials>(loaded);
    if (exportFile) {
        if (auto error = tls::exportCertificate(credentials, exportFile)) {
            putText(buffer, error->message);
            return 0;
        }
    }
    putText(buffer, credentials.fingerprint);
    return MARROWIN_TLS_DONE;
}

// The whole rule set, or nothing when a line is bad (its reason into `buffer`).
int32_t setFaultRules(const char* text, void* buffer) {
    marrowin::FaultRulesOrError parsed = marrowin::parseFaultRules(text ? text : "");
    if (const auto* error = std::get_if<marrowin::FaultRuleError>(&parsed)) {
        putText(buffer, error->message(), MARROWIN_FAULT_TEXT_SIZE);
        return 0;
    }
    marrowin::Engine::instance().state().faultRules.setRules(
        std::get<std::vector<marrowin::FaultRule>>(std::move(parsed)));
    return MARROWIN_FAULT_RULES_SET;
}

}  // namespace

extern "C" {

int32_t MailBox_State(int32_t /*server*/, int32_t operation, const char* name, void* argument) {
    switch (operation) {
        case MARROWIN_SET_ACCOUNT: {
            const auto* password = static_cast<const char*>(argument);
            if (name && password) store().setAccount(name, password);
            return MARROWIN_ACCOUNT_SET;
        }
        case MARROWIN_DELETE_ACCOUNT:
            if (name) store().deleteAccount(name);
            return 0;
        case MARROWIN_CLEAR_MAILBOX:
            if (name) store().clearMailbox(name);
            return 0;
        case MARROWIN_COUNT_MESSAGES: {
            auto* count = static_cast<int32_t*>(argument);
            if (count) *count = name ? store().countMessages(name) : 0;
            return 0;
        }
        case MARROWIN_SET_TLS_CERTIFICATE:
            marrowin::Engine::instance().state().tls.setCertificateFile(name ? name : "");
            return 0;
        case MARROWIN_SET_TLS_KEY:
            marrowin::Engine::instance().state().tls.setKeyFile(name ? name : "");
            return 0;
        case MARROWIN_TLS_FINGERPRINT:
            return describeCertificate(nullptr, argument);
        case MARROWIN_EXPORT_TLS_CERTIFICATE:
            if (!name || !*name) {
                putText(argument, "no file named for the certificate");
                return 0;
            }
            return describeCertificate(name, argument);
        case MARROWIN_SET_FAULT_RULES:
            return setFaultRules(name, argument);
        default:
            return 0;
    }
}

int32_t MailBox_Get(int32_t /*server*/, int32_t index, int32_t window, const char* name) {
    if (index < 0 || !name) return 0;
    // The text is copied out first: the window may block on the panel's thread, and no store
    // lock may be held while it does.
    std::optional<std::string> text = store().messageText(name, index);
    if (text) TextWindow_SetText(window, text->c_str());
    return 0;
}

int32_t Server_Send(int32_t server, int32_t count, const char* text, const char* name) {
    if (server != MARROWIN_POP3 || !text || !name) return 0;
    marrowin::Engine& engine = marrowin::Engine::instance();
    engine.store().send(count, text, name,
                        engine.pacing(engine.state().pacingProfile.load()).injectGapMs);
    return 0;
}

}  // extern "C"

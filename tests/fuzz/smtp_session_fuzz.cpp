// Whole SMTP dialogues from arbitrary client bytes, with the switches (and extensions) the first
// byte picks.
// Every reply must be one well-formed reply line, and every message that reaches a mailbox must
// be complete: exactly the data up to and including its first end mark.
#include <string>
#include <string_view>

#include "engine/core/session_channel.h"
#include "engine/smtp/smtp_session.h"
#include "engine/store/mail_store.h"
#include "engine/store/message_record.h"
#include "tests/fuzz/session_harness.h"

using namespace marrowin;

namespace {

constexpr size_t kMaxClientBytes = 32768;
// Small enough that a few lines of data go over it.
constexpr int32_t kSmallSizeLimit = 64;
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

void checkReplies(std::string_view replies) {
    while (!replies.empty()) {
        const size_t end = replies.find("\r\n");
        FUZZ_CHECK(end != std::string_view::npos);
        const std::string_view line = replies.substr(0, end);
        FUZZ_CHECK(line.size() >= 3 && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[2]));
        FUZZ_CHECK(line.size() == 3 || line[3] == ' ' || line[3] == '-');
        FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
        replies.remove_prefix(end + 2);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const std::string_view client = input.rest().substr(0, kMaxClientBytes);

    Switches& engineSwitches = fuzz::sessionEngine().state().switches;
    engineSwitches.smtpAuthRequired.store(switches & 1);
    engineSwitches.smtpMailThrough.store(switches & 2);
    engineSwitches.smtpPopBeforeSmtp.store(switches & 4);
    engineSwitches.smtpLogMailBody.store(switches & 8);
    engineSwitches.smtpPipelining.store(switches & 16);
    engineSwitches.smtpUtf8.store(switches & 32);
    engineSwitches.smtpEnforceSize.store(switches & 64);
    engineSwitches.smtpSizeLimit.store(switches & 128 ? kSmallSizeLimit
                                                      : MARROWIN_SMTP_DEFAULT_SIZE_LIMIT);
    const bool sizeEnforced = (switches & 64) && (switches & 128);

    const std::string replies = fuzz::runSession(kSmtp, client);
    FUZZ_CHECK(std::string_view(replies).starts_with("220 KestreVane Server ready ESMTP\r\n"));
    checkReplies(replies);

    MailStore& store = fuzz::sessionEngine().store();
    for (const char* name : fuzz::kAccounts) {
        for (int32_t i = 0; i < store.countMessages(name); ++i) {
            const std::string text = store.messageText(name, i).value_or("");
            FUZZ_CHECK(findEndOfData(text) == text.size());
            // A message over an enforced limit is never stored.
            if (sizeEnforced)
                FUZZ_CHECK(StoredText::contentSizeOf(text) <= size_t{kSmallSizeLimit});
        }
        store.clearMailbox(name);
    }
    return 0;
}

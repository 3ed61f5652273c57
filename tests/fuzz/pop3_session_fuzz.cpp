// Whole POP3 dialogues from arbitrary client bytes against a mailbox with known messages. A
// session may do anything it likes to its own copy; afterwards the mailbox holds the same
// messages as before and is free for the next login.
#include <memory>
#include <string>
#include <string_view>

#include "engine/pop3/pop3_session.h"
#include "engine/store/mail_store.h"
#include "tests/fuzz/session_harness.h"

using namespace marrowin;

namespace {

constexpr size_t kMaxClientBytes = 32768;

const char* const kMessages[] = {
    "Subject: one\r\nFrom: a@example.com\r\n\r\nfirst line\r\n..dotted\r\nlast\r\n.\r\n",
    "No header block at all\r\n.\r\n",
    "Subject: three\r\n\r\n\r\n\xe9\xff\x01 eight-bit\r\n.\r\n",
};

void setUp() {
    static const bool done = [] {
        for (const char* text : kMessages) fuzz::sessionEngine().store().send(1, text, "alice", 0);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    fuzz::Input input(data, size);
    const uint8_t switches = input.byte();
    const std::string_view client = input.rest().substr(0, kMaxClientBytes);
    fuzz::sessionEngine().state().switches.pop3RandomUidl.store(switches & 1);
    fuzz::sessionEngine().state().switches.pop3LogMailBody.store(switches & 2);
    fuzz::sessionEngine().state().switches.pop3Sasl.store(switches & 4);

    const std::string replies = fuzz::runSession(kPop3, client);
    FUZZ_CHECK(std::string_view(replies).starts_with("+OK KestreVane POP Server starting. <"));

    MailStore& store = fuzz::sessionEngine().store();
    FUZZ_CHECK(store.countMessages("alice") == static_cast<int32_t>(std::size(kMessages)));
    for (size_t i = 0; i < std::size(kMessages); ++i) {
        FUZZ_CHECK(store.messageText("alice", static_cast<int32_t>(i)) == kMessages[i]);
    }
    for (const char* name : fuzz::kAccounts) {
        const std::shared_ptr<Mailbox> mailbox = store.findMailbox(name);
        FUZZ_CHECK(mailbox && !mailbox->inUse());
    }
    return 0;
}

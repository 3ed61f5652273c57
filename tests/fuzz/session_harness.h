// A whole SMTP or POP3 session on one end of a socket pair: the fuzz input is everything the
// client sends, the session runs on the calling thread of an engine without delays, and what the
// server sent comes back as one text.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "engine/core/session.h"
#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "engine/store/mail_store.h"
#include "platform/text_window.h"
#include "tests/fuzz/fuzz_support.h"

namespace fuzz {

inline marrowin::Pacing noDelays() {
    marrowin::Pacing pacing;
    pacing.commandReadDelayMs = 0;
    pacing.sendDelayMs = 0;
    pacing.closeLingerMs = 0;
    pacing.injectGapMs = 0;
    pacing.readRetryMs = 0;
    // The client's bytes are all there before the session starts and the stream ends after
    // them, so no read waits for these.
    pacing.lineTimeoutMs = 5000;
    pacing.dataTimeoutMs = 5000;
    pacing.writeTimeoutMs = 5000;
    return pacing;
}

// The accounts of the session engine; "admin" is the special one.
inline const char* const kAccounts[] = {"admin", "alice", "Bob"};

// One engine for the whole run, with the accounts above (Bob's password is empty); its servers
// are never started, sessions are made directly.
inline marrowin::Engine& sessionEngine() {
    static marrowin::Engine* engine = [] {
        auto* made = new marrowin::Engine(noDelays());
        made->store().setAccount("admin", "vorpa");
        made->store().setAccount("alice", "secret");
        made->store().setAccount("Bob", "");
        // Traffic goes to a window that drops it, so no transcript files are written.
        auto ignoreText = [](void*, const char*) {};
        auto ignore = [](void*) {};
        const int32_t window = TextWindow_Create(ignoreText, ignore, ignoreText, nullptr);
        for (int code : {marrowin::kSmtp, marrowin::kPop3}) {
            made->state().server(code)->trafficSink().setWindow(window);
        }
        return made;
    }();
    return *engine;
}

// Runs one session of the given server (its own factory makes it) on the client's bytes.
inline std::string runSession(int serverCode, std::string_view clientBytes) {
    int ends[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
    int bufferSize = 1 << 20;
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    FUZZ_CHECK(send(ends[1], clientBytes.data(), clientBytes.size(), MSG_DONTWAIT) ==
               static_cast<ssize_t>(clientBytes.size()));
    shutdown(ends[1], SHUT_WR);

    std::string replies;
    std::thread reader([&] {
        char block[4096];
        ssize_t received;
        while ((received = recv(ends[1], block, sizeof block, 0)) > 0) {
            replies.append(block, static_cast<size_t>(received));
        }
    });

    sockaddr_storage peer{};
    auto* address = reinterpret_cast<sockaddr_in*>(&peer);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address->sin_port = htons(40000);
    marrowin::ServerControl& server = *sessionEngine().state().server(serverCode);
    {
        std::shared_ptr<marrowin::Session> session =
            server.makeSession(ends[0], peer, {"localhost", "127.0.0.1"});
        session->run();  // closes its end when it is done
    }
    reader.join();
    close(ends[1]);
    return replies;
}

}  // namespace fuzz

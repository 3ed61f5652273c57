#include "engine/pop3/pop3_session.h"

#include <cstdio>

#include "platform/clock.h"

namespace marrowin {

namespace {

// Until the full command set lands: greeting, QUIT, and everything else unknown.
class Pop3Session final : public Session {
public:
    using Session::Session;

private:
    void greet() override {
        if (sessionOpen()) return;
        openTranscript();
        setSessionOpen(true);
        char timestamp[64];
        std::snprintf(timestamp, sizeof timestamp, "<%d.%ld@kestrevane>",
                      static_cast<int32_t>(platform::processId() * 256u + platform::kernelThreadId()),
                      static_cast<long>(static_cast<int32_t>(platform::unixSeconds())));
        channel().writeReply(std::string("+OK KestreVane POP Server starting. ") + timestamp);
    }

    bool handleLine(const std::optional<std::string>& line) override {
        if (!line) return false;
        std::string upper = *line;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (upper.starts_with("QUIT ") || upper.starts_with("QUIT\r\n")) {
            channel().writeReply("+OK KestreVane POP server signing off.");
            return false;
        }
        channel().writeReply("-ERR Unkown Command.");
        return true;
    }

    std::mutex& forceCloseLock() override {
        static std::mutex shared;
        return shared;
    }
};

}  // namespace

std::shared_ptr<Session> makePop3Session(ServerControl& server, int descriptor,
                                         const sockaddr_storage& peer, const PeerNames&) {
    return std::make_shared<Pop3Session>(server, descriptor, peer);
}

}  // namespace marrowin

#include "engine/smtp/smtp_session.h"

#include <string_view>

namespace marrowin {

namespace {

// Until the full command set lands: greeting, QUIT, and everything else unrecognised.
class SmtpSession final : public Session {
public:
    using Session::Session;

private:
    void greet() override {
        if (sessionOpen()) return;
        openTranscript();
        setSessionOpen(true);
        channel().writeReply("220 KestreVane Server ready ESMTP");
    }

    bool handleLine(const std::optional<std::string>& line) override {
        if (!line) return false;
        std::string upper = *line;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (upper.starts_with("QUIT ") || upper.starts_with("QUIT\r\n")) {
            channel().writeReply("221 2.0.0 Kestrevane closing connection");
            return false;
        }
        channel().writeReply("500 5.5.1 Unrecognized Command");
        return true;
    }
};

}  // namespace

std::shared_ptr<Session> makeSmtpSession(ServerControl& server, int descriptor,
                                         const sockaddr_storage& peer, const PeerNames&) {
    return std::make_shared<SmtpSession>(server, descriptor, peer);
}

}  // namespace marrowin

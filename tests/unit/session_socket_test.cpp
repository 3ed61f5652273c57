// labels: unit
// The socket a session gets: its writes go out at once. With Nagle's algorithm the text after a
// reply line (RETR's message, an EHLO reply's second line) waited for the client's delayed ACK,
// 40 ms a command on loopback.
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "tests/unit/loopback_client.h"
#include "tests/unit/recording_window.h"

namespace marrowin {
namespace {

using testing_support::freePort;
using testing_support::LoopbackClient;
using testing_support::RecordingWindow;

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    return std::memcmp(&a, &b, sizeof(sockaddr_in)) == 0;
}

sockaddr_storage localAddress(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

sockaddr_storage peerAddress(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getpeername(descriptor, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// The descriptor of this process at the other end of the client's connection; -1 if none.
int serverEndOf(const LoopbackClient& client) {
    const sockaddr_storage clientSide = localAddress(client.descriptor());
    const sockaddr_storage serverSide = peerAddress(client.descriptor());
    int found = -1;
    DIR* folder = opendir("/proc/self/fd");
    while (dirent* entry = readdir(folder)) {
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor == client.descriptor() || entry->d_name[0] == '.') continue;
        if (sameAddress(localAddress(descriptor), serverSide) &&
            sameAddress(peerAddress(descriptor), clientSide)) {
            found = descriptor;
        }
    }
    closedir(folder);
    return found;
}

// Without the designed pauses both servers send each write at once; with them, the socket is
// left as it always was.
TEST(SessionSocketTest, UnpacedServersSendWithoutWaitingForAcknowledgements) {
    for (const bool unpaced : {true, false}) {
        SCOPED_TRACE(unpaced ? "unpaced" : "designed");
        // Outlive the engine: its threads may still be posting a line.
        RecordingWindow log;
        RecordingWindow traffic;
        Engine engine(unpaced ? Pacing().withoutPauses() : Pacing());
        engine.state().attachSystemWindow(log.handle);
        for (const ServerCode code : {kSmtp, kPop3}) {
            SCOPED_TRACE(code == kSmtp ? "SMTP" : "POP3");
            ServerControl& server = *engine.state().server(code);
            server.trafficSink().setWindow(traffic.handle);  // no transcript file to open
            const int port = freePort();
            server.start(port, false);
            LoopbackClient client(port);
            ASSERT_FALSE(client.line().empty());  // greeted: the session holds its socket
            const int session = serverEndOf(client);
            ASSERT_GE(session, 0);
            int noDelay = 0;
            socklen_t length = sizeof noDelay;
            ASSERT_EQ(getsockopt(session, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
            EXPECT_EQ(noDelay != 0, unpaced);
            client.hangUp();
            server.close();
        }
        engine.state().detachSystemWindow();
    }
}

}  // namespace
}  // namespace marrowin

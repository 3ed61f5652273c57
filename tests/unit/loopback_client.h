// A free loopback port and a line client for tests that run servers in-process.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace testing_support {

inline sockaddr_in loopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// A port nobody listens on right now: bound to port 0, read back, released.
inline int freePort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopbackAddress(0);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

class LoopbackClient {
  public:
    // A small receive buffer lets a client that never reads stall the server's writes early.
    explicit LoopbackClient(int port, int receiveBuffer = 0)
        : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0) {
            setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        timeval limit{10, 0};
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const sockaddr_in address = loopbackAddress(port);
        EXPECT_EQ(connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~LoopbackClient() { hangUp(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    int descriptor() const { return socket_; }
    void send(const std::string& text) { ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL); }
    // One line with its LF, or what arrived before the server closed or 10 s passed.
    std::string line() {
        std::string text;
        char byte;
        while (recv(socket_, &byte, 1, 0) == 1) {
            text.push_back(byte);
            if (byte == '\n') break;
        }
        return text;
    }
    std::string command(const std::string& text) {
        send(text);
        return line();
    }
    // True once the server has closed the connection without sending anything more.
    bool closedSilently() {
        char byte;
        return recv(socket_, &byte, 1, 0) == 0;
    }
    void hangUp() {
        if (socket_ >= 0) close(socket_);
        socket_ = -1;
    }
    // Closes with a reset, as a client does that goes away with unread replies.
    void reset() {
        linger abort{1, 0};
        setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        hangUp();
    }

  private:
    int socket_;
};

}  // namespace testing_support

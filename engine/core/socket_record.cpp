#include "engine/core/socket_record.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marrowin {

std::atomic<int>& openSocketCount() {
    static std::atomic<int> count{0};
    return count;
}

void SocketRecord::attach(int descriptor) {
    descriptor_.store(descriptor);
    openSocketCount().fetch_add(1);
}

void SocketRecord::close() {
    std::lock_guard lock(closeLock_);
    const int descriptor = descriptor_.exchange(-1);
    if (descriptor < 0) return;
    ::close(descriptor);
    openSocketCount().fetch_sub(1);
}

void SocketRecord::shutdownBoth() {
    std::lock_guard lock(closeLock_);
    const int descriptor = descriptor_.load();
    if (descriptor >= 0) ::shutdown(descriptor, SHUT_RDWR);
}

bool SocketRecord::openListening(int port, bool ipv6) {
    error_.clear();
    // An IPv6 attempt never falls back to an IPv4 socket: that socket would take the port from
    // the server's own IPv4 listener.
    if (ipv6) return openViaResolver(port);
    return openIpv4(port);
}

bool SocketRecord::openViaResolver(int port) {
    addrinfo hints{};
    hints.ai_flags = AI_PASSIVE;
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(nullptr, std::to_string(port).c_str(), &hints, &list) != 0) return false;
    int opened = -1;
    for (addrinfo* entry = list; entry && opened < 0; entry = entry->ai_next) {
        int descriptor =
            socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (descriptor < 0) continue;
        int on = 1;
        setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(descriptor, entry->ai_addr, entry->ai_addrlen) == 0) {
            opened = descriptor;
        } else {
            ::close(descriptor);
        }
    }
    freeaddrinfo(list);
    if (opened < 0) return false;
    attach(opened);
    return true;
}

bool SocketRecord::openIpv4(int port) {
    int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (descriptor < 0) {
        error_ = std::strerror(errno);
        return false;
    }
    int on = 1;
    setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error_ = std::strerror(errno);
        ::close(descriptor);
        return false;
    }
    attach(descriptor);
    return true;
}

PeerNames lookupPeerNames(const sockaddr_storage& peer) {
    const socklen_t length =
        peer.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    char host[512] = "";
    char numeric[128] = "";
    const auto* address = reinterpret_cast<const sockaddr*>(&peer);
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, 0) != 0) host[0] = '\0';
    if (getnameinfo(address, length, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) != 0) {
        numeric[0] = '\0';
    }
    if (!host[0]) std::strcpy(host, numeric);
    return {host, numeric};
}

}  // namespace marrowin

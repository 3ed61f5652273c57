// Sockets as the engine counts them: listening sockets and accepted connections.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>

namespace marrowin {

// Sockets open in the engine: listening sockets plus attached connections.
std::atomic<int>& openSocketCount();

class SocketRecord {
  public:
    SocketRecord() = default;
    ~SocketRecord() { close(); }
    SocketRecord(const SocketRecord&) = delete;
    SocketRecord& operator=(const SocketRecord&) = delete;

    void attach(int descriptor);
    int descriptor() const { return descriptor_.load(); }
    // Only the thread that owns the record closes it; other threads use shutdownBoth(). The two
    // exclude each other, so a shutdown never reaches a number that a new accept has reused.
    void close();
    void shutdownBoth();

    // Binds (does not listen). With ipv6 the resolver is asked for IPv6 addresses only and the
    // socket is IPv6-only, so an IPv4 listener can share the port. On failure of the IPv4 socket,
    // error() says why.
    bool openListening(int port, bool ipv6);
    const std::string& error() const { return error_; }

  private:
    bool openViaResolver(int port);
    bool openIpv4(int port);

    std::atomic<int> descriptor_{-1};
    std::mutex closeLock_;  // held from reading the number until close() or shutdown() is done
    std::string error_;
};

// Host name (or numeric form when none is known) and numeric address of a peer.
struct PeerNames {
    std::string host;
    std::string numeric;
};
PeerNames lookupPeerNames(const sockaddr_storage& peer);

}  // namespace marrowin

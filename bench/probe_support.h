// What the C++ probes share: the table row, this process's memory from /proc, a free loopback
// port and a blocking line client.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/text_window.h"

namespace probe {

// One row of the benchmark table; holds is "yes", "NO" or "-" for a figure reported only.
inline void report(const std::string& figure, const std::string& measured,
                   const std::string& target, const char* holds) {
    std::printf("%-48s %12s %14s %s\n", figure.c_str(), measured.c_str(), target.c_str(), holds);
    std::fflush(stdout);
}

// A probe's main: runs body, and turns an exception into a message and exit status 1.
template <typename Body>
int runProbe(const char* name, Body body) {
    try {
        return body();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", name, error.what());
        return 1;
    }
}

inline const char* verdict(bool holds) {
    return holds ? "yes" : "NO";
}

inline std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// A field of /proc/self/status in KiB (VmRSS, VmHWM).
inline long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
    }
    throw std::runtime_error("no " + prefix + " in /proc/self/status");
}

// From here on VmHWM is the peak since this call (Linux 4.0 and later).
inline void resetPeak() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
}

inline int freePort() {
    const int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound =
        bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(descriptor);
    if (!bound) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

// A text window that drops what it is given, as a traffic window that keeps no transcript files.
class DiscardWindow {
  public:
    DiscardWindow() : handle_(TextWindow_Create(dropText, dropCall, dropText, nullptr)) {}
    ~DiscardWindow() { TextWindow_Destroy(handle_); }
    DiscardWindow(const DiscardWindow&) = delete;
    DiscardWindow& operator=(const DiscardWindow&) = delete;
    int32_t handle() const { return handle_; }

  private:
    static void dropText(void*, const char*) {}
    static void dropCall(void*) {}
    int32_t handle_;
};

class Client {
  public:
    explicit Client(int port) : descriptor_(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(descriptor_);
            throw std::runtime_error("connect failed");
        }
    }
    ~Client() { close(descriptor_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    std::string line() {
        for (;;) {
            if (size_t end = pending_.find("\r\n"); end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 2);
                return line;
            }
            char block[4096];
            const ssize_t received = recv(descriptor_, block, sizeof block, 0);
            if (received <= 0) throw std::runtime_error("connection closed");
            pending_.append(block, static_cast<size_t>(received));
        }
    }

    void sendBytes(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) throw std::runtime_error("send failed");
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    void send(const std::string& text) { sendBytes(text + "\r\n"); }

    // Reads `lines` replies; the last must start with prefix.
    std::string expect(std::string_view prefix, int lines = 1) {
        std::string reply;
        for (int i = 0; i < lines; ++i) reply = line();
        if (!reply.starts_with(prefix)) {
            throw std::runtime_error("expected " + std::string(prefix) + ", got " + reply);
        }
        return reply;
    }

    std::string command(const std::string& text, std::string_view prefix, int lines = 1) {
        send(text);
        return expect(prefix, lines);
    }

  private:
    int descriptor_;
    std::string pending_;
};

}  // namespace probe

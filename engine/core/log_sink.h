// Every log destination: the SYSTEM log (one short line per server event, to the main window) and
// the traffic logs (each session's dialogue, to the server's window or to a transcript file).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace marrowin {

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void open(std::string_view /*tag*/) {}
    virtual void systemLine(std::string_view /*text*/, std::string_view /*tag*/) {}
    virtual void rawLine(std::string_view /*text*/) {}
    virtual void clientLine(std::string_view /*text*/) {}
    virtual void serverLine(std::string_view /*text*/) {}
    virtual void close() {}
};

class NullSink final : public LogSink {};

// "hh:mm:ss    TAG text\r\n", cut so that it always fits 256 bytes with its line end. The tag
// names the server the line is about.
std::string formatSystemLine(std::string_view text, std::string_view tag);

// Hands SYSTEM lines to the main window through one poster thread: callers never wait for the
// window, and lines reach it in the order they were logged.
class SystemWindowSink final : public LogSink {
  public:
    SystemWindowSink();
    ~SystemWindowSink() override;
    void setWindow(int32_t window) { window_.store(window); }
    void systemLine(std::string_view text, std::string_view tag) override;

  private:
    void postLines();

    std::atomic<int32_t> window_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool stopping_ = false;
    std::thread poster_;
};

// The SYSTEM log as the servers see it: lines are discarded until a window is attached.
class SystemLog {
  public:
    void line(std::string_view text, std::string_view tag) { sink_.load()->systemLine(text, tag); }
    // Window 0 detaches.
    void attachWindow(int32_t window);

  private:
    NullSink nullSink_;
    SystemWindowSink window_;
    std::atomic<LogSink*> sink_{&nullSink_};
};

// A server's traffic window; the session thread that logs waits until the window took the text.
// The text goes over unchanged, but for a NUL, which a window's C text cannot carry: it shows as
// U+2400 (the symbol for NUL).
class TrafficWindowSink final : public LogSink {
  public:
    void setWindow(int32_t window) { window_.store(window); }
    int32_t window() const { return window_.load(); }
    void rawLine(std::string_view text) override;
    void clientLine(std::string_view text) override;
    void serverLine(std::string_view text) override;

  private:
    static void showNuls(std::string& piece);
    void append(std::string_view prefix, std::string_view text);
    std::atomic<int32_t> window_{0};
};

// The folder that holds the dated transcript folders, created on first use. It is "log" beside
// the running program, or $XDG_STATE_HOME/marrowin/log when that folder cannot be written.
std::string transcriptFolder();

// One session's transcript file, log/YYYYMMDD/MMDDhhmmssmmmmm_TAG.txt, flushed after every line.
class TranscriptFile final : public LogSink {
  public:
    ~TranscriptFile() override { close(); }
    void open(std::string_view tag) override;
    void rawLine(std::string_view text) override;
    void clientLine(std::string_view text) override;
    void serverLine(std::string_view text) override;
    void close() override;

  private:
    void write(std::string_view prefix, std::string_view text, std::string_view suffix);
    FILE* file_ = nullptr;
};

}  // namespace marrowin

#include "headless/console_log.h"

#include <unistd.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/text_window.h"

namespace headless {

namespace {

// Both streams are written with write(2) under one lock: a line is never split by another one,
// and a pipe gets it at once, without stdio buffering.
std::mutex outputLock;

void writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(descriptor, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a reader that went away loses the rest
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void printTo(int descriptor, std::string_view line) {
    std::lock_guard lock(outputLock);
    writeAll(descriptor, line);
    writeAll(descriptor, "\n");
}

// The latest SYSTEM lines, for waitForSystemLine. The engine queues them on one poster thread,
// so they may arrive after the export that logged them has returned.
constexpr size_t kKeptSystemLines = 256;

struct SystemLines {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::string> lines;
};

SystemLines& systemLines() {
    static auto* lines = new SystemLines;  // engine threads may log until the process ends
    return *lines;
}

struct Sink {
    std::string_view prefix;  // empty: the lines are not printed
    bool system = false;
};

constexpr size_t kSinks = 5;
constexpr std::array<Sink, kSinks> kSinkTable = {{
    {"system: ", true},
    {"smtp: ", false},
    {"pop3: ", false},
    {"", false},  // discarding
    {"", true},   // quiet SYSTEM
}};

void takeLine(const Sink& sink, std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (sink.system) {
        SystemLines& seen = systemLines();
        {
            std::lock_guard lock(seen.lock);
            seen.lines.emplace_back(line);
            if (seen.lines.size() > kKeptSystemLines) seen.lines.pop_front();
        }
        seen.arrived.notify_all();
    }
    if (sink.prefix.empty()) return;
    std::string out(sink.prefix);
    out += line;
    printTo(STDOUT_FILENO, out);
}

// The part of a line each thread has written so far, per sink.
thread_local std::array<std::string, kSinks> pending;

void append(void* context, const char* text) {
    if (!text) return;
    const auto index = reinterpret_cast<uintptr_t>(context);
    std::string& partial = pending[index];
    partial += text;
    size_t start = 0;
    for (size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1)
        takeLine(kSinkTable[index], std::string_view(partial).substr(start, end - start));
    partial.erase(0, start);
}

void ignore(void*) {}
void ignoreText(void*, const char*) {}

int32_t windowFor(size_t index) {
    return TextWindow_Create(append, ignore, ignoreText, reinterpret_cast<void*>(index));
}

}  // namespace

int32_t ConsoleLog::printingWindow(Channel channel) {
    return windowFor(static_cast<size_t>(channel));
}

int32_t ConsoleLog::discardingWindow() {
    return windowFor(3);
}

int32_t ConsoleLog::quietSystemWindow() {
    return windowFor(4);
}

std::string ConsoleLog::waitForSystemLine(std::string_view needle, int count,
                                          std::chrono::milliseconds timeout) {
    SystemLines& seen = systemLines();
    std::unique_lock lock(seen.lock);
    std::string last;
    seen.arrived.wait_for(lock, timeout, [&] {
        int found = 0;
        for (const std::string& line : seen.lines) {
            if (line.find(needle) == std::string::npos) continue;
            ++found;
            last = line;
        }
        return found >= count;
    });
    return last;
}

void ConsoleLog::printLine(std::string_view line) {
    printTo(STDOUT_FILENO, line);
}

void ConsoleLog::printError(std::string_view line) {
    printTo(STDERR_FILENO, line);
}

}  // namespace headless

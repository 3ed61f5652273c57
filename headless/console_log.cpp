#include "headless/console_log.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

#include "platform/clock.h"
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

// The bytes with a short name of their own; every other byte that is not shown is \xHH.
constexpr std::array<std::pair<unsigned char, std::string_view>, 4> kNamedEscapes = {{
    {'\\', "\\\\"},
    {'\r', "\\r"},
    {'\n', "\\n"},
    {'\t', "\\t"},
}};

std::string escapeOf(unsigned char byte) {
    for (const auto& [named, escape] : kNamedEscapes)
        if (byte == named) return std::string(escape);
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", byte);
    return hex;
}

// The length of the well-formed UTF-8 sequence of two or more bytes at the start of text, or 0
// (RFC 3629, section 4: the second byte's range rules out overlong forms, surrogates and code
// points past U+10FFFF).
size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    if (lead < 0xc2 || lead > 0xf4) return 0;
    const size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (text.size() < length) return 0;
    const unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t index = 2; index < length; ++index)
        if (byte(index) < 0x80 || byte(index) > 0xbf) return 0;
    return length;
}

// How many bytes at the start of text go to the terminal as they are: one printable ASCII
// character or one UTF-8 character that is not a C1 control (U+0080 to U+009F); 0 otherwise.
size_t printableLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) return lead >= 0x20 && lead < 0x7f && lead != '\\' ? 1 : 0;
    const size_t length = utf8SequenceLength(text);
    if (length == 0) return 0;
    const bool c1Control = lead == 0xc2 && static_cast<unsigned char>(text[1]) < 0xa0;
    return c1Control ? 0 : length;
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
    bool namesSession = false;  // traffic: the logging session thread's id follows the prefix
};

constexpr size_t kSinks = 5;
constexpr std::array<Sink, kSinks> kSinkTable = {{
    {"system: ", true, false},
    {"smtp: ", false, true},
    {"pop3: ", false, true},
    {"", false, false},  // discarding
    {"", true, false},   // quiet SYSTEM
}};

// The engine writes a session's traffic from that session's own thread, whose kernel id is the
// one "Session %08x start" names.
std::string sessionId() {
    char id[16];
    std::snprintf(id, sizeof id, "%08x ", platform::kernelThreadId());
    return id;
}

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
    if (sink.namesSession) out += sessionId();
    out += escapedForTerminal(line);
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

std::string escapedForTerminal(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const size_t shown = printableLength(text);
        if (shown > 0) {
            out.append(text.substr(0, shown));
            text.remove_prefix(shown);
            continue;
        }
        out += escapeOf(static_cast<unsigned char>(text.front()));
        text.remove_prefix(1);
    }
    return out;
}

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

#include "engine/core/log_sink.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/text_window.h"

namespace marrowin {

namespace {

constexpr size_t kSystemLineSize = 256;

// Every transcript open, write and close in the engine is serialised on this lock.
std::recursive_mutex& transcriptLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The folder of the file that holds this code: the engine library, or a program linking it in.
std::string engineFolder() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&engineFolder), &info) || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!realpath(info.dli_fname, resolved)) return {};
    std::string path(resolved);
    return path.substr(0, path.rfind('/') + 1);
}

std::string writableLogFolder() {
    // Beside the program when it runs from its own folder with the engine (a build tree or an
    // unpacked copy). An installed program (bin/ and lib/) or a foreign host program such as an
    // interpreter keeps transcripts in the user's state folder, even where it could write.
    const std::string program = platform::programFolder();
    const std::string besideProgram = program + "log";
    if (engineFolder() == program && platform::makeFolder(besideProgram) &&
        platform::folderWritable(besideProgram)) {
        return besideProgram + "/";
    }
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
        state = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        state = std::string(home) + "/.local/state";
        platform::makeFolder(std::string(home) + "/.local");
    }
    if (state.empty()) return besideProgram + "/";
    platform::makeFolder(state);
    platform::makeFolder(state + "/marrowin");
    platform::makeFolder(state + "/marrowin/log");
    return state + "/marrowin/log/";
}

}  // namespace

std::string formatSystemLine(std::string_view text, std::string_view tag) {
    const platform::DateTime now = platform::localTime();
    char head[32];
    // A tag longer than the head has room for is cut; the server tags are at most six letters.
    const int tagLength = static_cast<int>(std::min<size_t>(tag.size(), 16));
    int headLength = std::snprintf(head, sizeof head, "%02d:%02d:%02d %6.*s ", now.hour, now.minute,
                                   now.second, tagLength, tag.data());
    std::string line(head, static_cast<size_t>(headLength));
    // Leave room for CR LF and the NUL the window text needs.
    const size_t room = kSystemLineSize - 3 - line.size();
    line.append(text.substr(0, room));
    line.append("\r\n");
    return line;
}

SystemWindowSink::SystemWindowSink() : poster_([this] { postLines(); }) {}

SystemWindowSink::~SystemWindowSink() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    poster_.join();
}

void SystemLog::attachWindow(int32_t window) {
    if (window == 0) {
        sink_.store(&nullSink_);
        return;
    }
    window_.setWindow(window);
    sink_.store(&window_);
}

void SystemWindowSink::systemLine(std::string_view text, std::string_view tag) {
    std::string line = formatSystemLine(text, tag);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(line));
    }
    wake_.notify_one();
}

void SystemWindowSink::postLines() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping and nothing left to post
        std::string line = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // The window is read per line: a detach takes effect for the lines not yet posted.
        if (int32_t window = window_.load()) {
            TextWindow_ReplaceSelection(window, line.c_str());
            TextWindow_ScrollCaret(window);
        }
        lock.lock();
    }
}

// A window takes C texts, so a NUL that a client sent would cut off the rest of the piece, the
// line end with it, and glue the next line on; it is shown as U+2400, the symbol for NUL.
void TrafficWindowSink::showNuls(std::string& piece) {
    constexpr std::string_view kNulSymbol = "\xe2\x90\x80";
    for (size_t nul = 0; (nul = piece.find('\0', nul)) != std::string::npos;
         nul += kNulSymbol.size()) {
        piece.replace(nul, 1, kNulSymbol);
    }
}

void TrafficWindowSink::append(std::string_view prefix, std::string_view text) {
    const int32_t window = window_.load();
    if (!window) return;
    if (!prefix.empty()) TextWindow_ReplaceSelection(window, std::string(prefix).c_str());
    // A whole message goes over in pieces ending at line ends where possible, so logging a large
    // mail never holds a second copy of it.
    constexpr size_t kPiece = 64 * 1024;
    std::string piece;
    while (!text.empty()) {
        size_t length = std::min(text.size(), kPiece);
        if (length < text.size()) {
            const size_t lineEnd = text.substr(0, length).rfind('\n');
            if (lineEnd != std::string_view::npos) length = lineEnd + 1;
        }
        piece.assign(text.substr(0, length));
        showNuls(piece);
        TextWindow_ReplaceSelection(window, piece.c_str());
        text.remove_prefix(length);
    }
    TextWindow_ScrollCaret(window);
}

void TrafficWindowSink::rawLine(std::string_view text) {
    append({}, text);
}
void TrafficWindowSink::clientLine(std::string_view text) {
    append("C:", text);
}
void TrafficWindowSink::serverLine(std::string_view text) {
    append("S:", text);
}

std::string transcriptFolder() {
    static const std::string folder = writableLogFolder();
    return folder;
}

void TranscriptFile::open(std::string_view tag) {
    std::lock_guard lock(transcriptLock());
    if (file_) return;
    const platform::DateTime day = platform::localTime();
    char dayFolder[16];
    std::snprintf(dayFolder, sizeof dayFolder, "%04d%02d%02d", day.year, day.month, day.day);
    const std::string folder = transcriptFolder() + dayFolder;
    platform::makeFolder(folder);

    const platform::DateTime now = platform::localTime();
    char name[64];
    std::snprintf(name, sizeof name, "%02d%02d%02d%02d%02d%05d_", now.month, now.day, now.hour,
                  now.minute, now.second, now.millisecond);
    file_ = std::fopen((folder + "/" + name + std::string(tag) + ".txt").c_str(), "ab");
}

void TranscriptFile::write(std::string_view prefix, std::string_view text,
                           std::string_view suffix) {
    std::lock_guard lock(transcriptLock());
    if (!file_) return;
    for (std::string_view part : {prefix, text, suffix}) {
        if (!part.empty()) std::fwrite(part.data(), 1, part.size(), file_);
    }
    std::fflush(file_);
}

void TranscriptFile::rawLine(std::string_view text) {
    write({}, text, "\r\n");
}
void TranscriptFile::clientLine(std::string_view text) {
    write("C:", text, {});
}
void TranscriptFile::serverLine(std::string_view text) {
    write("S:", text, {});
}

void TranscriptFile::close() {
    std::lock_guard lock(transcriptLock());
    if (!file_) return;
    std::fclose(file_);
    file_ = nullptr;
}

}  // namespace marrowin

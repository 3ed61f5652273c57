// Shared by the fuzz targets: a failed property check that stops the run with a message, and a
// reader that takes sizes and flags from the front of an input and leaves the rest as the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? (void)0 : ::fuzz::fail(__FILE__, __LINE__, #condition))

class Input {
  public:
    Input(const uint8_t* data, size_t size) : text_(reinterpret_cast<const char*>(data), size) {}

    uint8_t byte() {
        if (text_.empty()) return 0;
        const auto value = static_cast<uint8_t>(text_.front());
        text_.remove_prefix(1);
        return value;
    }
    uint16_t word() { return static_cast<uint16_t>(byte() | byte() << 8); }
    int32_t int32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t{byte()} << (8 * i);
        return static_cast<int32_t>(value);
    }
    // Up to length bytes of what is left.
    std::string_view take(size_t length) {
        const std::string_view part = text_.substr(0, length);
        text_.remove_prefix(part.size());
        return part;
    }
    // The text up to the next separator byte (which is dropped), or all that is left.
    std::string_view field(char separator) {
        const size_t end = text_.find(separator);
        const std::string_view part = text_.substr(0, end);
        text_.remove_prefix(end == std::string_view::npos ? text_.size() : end + 1);
        return part;
    }
    std::string_view rest() const { return text_; }
    bool empty() const { return text_.empty(); }

  private:
    std::string_view text_;
};

// ASCII-only upper case, the way the protocol keywords compare.
inline std::string upperAscii(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

}  // namespace fuzz

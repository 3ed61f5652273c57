// labels: unit
// What marrowin-server prints of a client's bytes: nothing a terminal would act on, and every
// escape readable back to the bytes that were sent.
#include <gtest/gtest.h>

#include <string>

#include "headless/console_log.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string sent;
    std::string shown;
};

TEST(ConsoleEscapeTest, ControlsAndBrokenUtf8AreEscapedReadableTextIsNot) {
    using namespace std::string_literals;
    const EscapeCase cases[] = {
        {"plain ASCII", "EHLO client.example", "EHLO client.example"},
        {"a bare CR that would start a forged line", "x\rsystem: forged", "x\\rsystem: forged"},
        {"LF and tab", "a\nb\tc", "a\\nb\\tc"},
        {"ESC of a cursor move, NUL, DEL", "\x1b[2J\0\x7f"s, "\\x1b[2J\\x00\\x7f"},
        {"the backslash itself, so an escape cannot be faked", "\\x1b", "\\\\x1b"},
        {"UTF-8 in two, three and four bytes", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa7",
         "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x93\xa7"},
        {"C1 controls, raw and as UTF-8 (CSI, NEL)",
         "\x9b"
         "2J\xc2\x85",
         "\\x9b"
         "2J\\xc2\\x85"},
        {"the first character after the C1 block", "\xc2\xa0", "\xc2\xa0"},
        {"overlong, surrogate and past U+10FFFF", "\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80",
         "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
        {"a sequence cut short at the end", "ok\xe2\x82", "ok\\xe2\\x82"},
        {"a lead byte followed by ASCII", "\xc3(", "\\xc3("},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(headless::escapedForTerminal(c.sent), c.shown) << c.name;
    }
}

}  // namespace

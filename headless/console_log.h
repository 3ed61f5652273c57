// The engine's logs on standard output. Each log gets a text window whose appends are collected
// per calling thread into whole lines, so a traffic line that the engine writes in pieces ("S:",
// then the reply) stays one line even while other sessions log; every line is printed with its
// log's name in front and LF as its end; a traffic line has its session's id after the name
// ("smtp: 0001e2f3 C:EHLO client"), the id that the SYSTEM log's "Session 0001e2f3 start" names.
// What a client sent is shown escaped (escapedForTerminal), never obeyed by the terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace headless {

// text as the console shows it: control bytes (C0, DEL, C1) and bytes that are not UTF-8 become
// \r, \n, \t or \xHH and a backslash becomes \\, so a client cannot move the cursor or start a
// line of its own; printable ASCII and well-formed UTF-8 (mail in other scripts) stay as they are.
std::string escapedForTerminal(std::string_view text);

enum class Channel { System, Smtp, Pop3 };

class ConsoleLog {
  public:
    // The window that prints the lines of one log ("system: ", "smtp: " or "pop3: " in front).
    static int32_t printingWindow(Channel channel);
    // A window that takes traffic and shows it nowhere.
    static int32_t discardingWindow();
    // A window for the SYSTEM log that keeps its lines for waitForSystemLine and prints nothing.
    static int32_t quietSystemWindow();

    // Waits until `count` of the latest SYSTEM lines (the last 256) contain `needle`, or until
    // `timeout` has passed; returns the last line that contains it, or "".
    static std::string waitForSystemLine(std::string_view needle, int count,
                                         std::chrono::milliseconds timeout);

    // Writes one line to standard output or standard error at once, between log lines.
    static void printLine(std::string_view line);
    static void printError(std::string_view line);
};

}  // namespace headless

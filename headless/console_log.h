// The engine's logs on standard output. Each log gets a text window whose appends are collected
// per calling thread into whole lines, so a traffic line that the engine writes in pieces ("S:",
// then the reply) stays one line even while other sessions log; every line is printed with its
// log's name in front and LF as its end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace headless {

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

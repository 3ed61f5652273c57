// labels: unit
// What a server's traffic window receives of a session's lines.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/log_sink.h"
#include "tests/unit/recording_window.h"

namespace {

using namespace std::string_literals;

TEST(TrafficWindowSinkTest, ANulAClientSentShowsAsItsSymbolAndTheLineKeepsItsEnd) {
    testing_support::RecordingWindow window;
    marrowin::TrafficWindowSink sink;
    sink.setWindow(window.handle);
    sink.clientLine("NOOP a\0b\0\r\n"s);
    sink.serverLine("250 2.0.0 Command ok\r\n");
    EXPECT_EQ(window.text,
              "C:NOOP a\xe2\x90\x80"
              "b\xe2\x90\x80\r\nS:250 2.0.0 Command ok\r\n");
}

}  // namespace

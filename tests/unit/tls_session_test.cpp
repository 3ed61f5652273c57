// labels: unit
// TLS on a fast-paced engine: a handshake is a wait for the client like any line read, so a
// client that falls silent in it meets the line time-out, never the watchdog's stall expiry.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/root/engine.h"
#include "engine/root/engine_state.h"
#include "tests/unit/loopback_client.h"
#include "tests/unit/recording_window.h"

namespace marrowin {
namespace {

using testing_support::freePort;
using testing_support::LoopbackClient;
using testing_support::RecordingWindow;

class TlsSessions : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string scratch = (std::filesystem::temp_directory_path() / "tls-session-XXXXXX");
        ASSERT_NE(mkdtemp(scratch.data()), nullptr);
        scratch_ = scratch;
        // The generated certificate goes to a scratch folder, not the user's own.
        setenv("XDG_DATA_HOME", scratch.c_str(), 1);
        engine_ = std::make_unique<Engine>(Pacing().scaled(0.02));
        engine_->state().attachSystemWindow(system_.handle);
        engine_->state().tls.set(MARROWIN_SMTP, MARROWIN_SMTP_TLS_MODE, MARROWIN_TLS_OFFERED);
        smtpPort_ = freePort();
        ASSERT_TRUE(engine_->state().server(kSmtp)->start(smtpPort_, false));
    }
    void TearDown() override {
        engine_.reset();
        std::filesystem::remove_all(scratch_);
    }

    RecordingWindow system_;
    std::unique_ptr<Engine> engine_;
    std::filesystem::path scratch_;
    int smtpPort_ = 0;
};

TEST_F(TlsSessions, ASilentHandshakeEndsAtTheLineTimeOutNotAsAStall) {
    const Pacing& pacing = engine_->pacing();
    ASSERT_LT(pacing.stallTimeoutMs * 3, pacing.lineTimeoutMs);
    LoopbackClient client(smtpPort_);
    EXPECT_EQ(client.line(), "220 KestreVane Server ready ESMTP\r\n");
    EXPECT_EQ(client.command("STARTTLS\r\n"), "220 2.0.0 Ready to start TLS\r\n");
    // Nothing more from the client: the server gives up after the line time-out.
    EXPECT_TRUE(system_.waitFor("SMTP TLS handshake failed: the client sent no handshake in time"));
    EXPECT_EQ(system_.count("Session [0-9a-f]{8} Timeout"), 0);
    EXPECT_EQ(client.line(), "");  // closed
}

}  // namespace
}  // namespace marrowin

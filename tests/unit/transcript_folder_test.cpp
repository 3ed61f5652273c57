// labels: unit
// Where transcripts go: "log" beside the program, or the user's state folder when that cannot be
// written (an installed program). The folder follows from the program's own path and is fixed
// for the life of the process, so each case runs a copy of this program from a scratch folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/log_sink.h"
#include "platform/folders.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kProbeVariable = "MARROWIN_TRANSCRIPT_PROBE";

// In a copy started with MARROWIN_TRANSCRIPT_PROBE=<file>: write one transcript, put the
// transcript folder into <file> and end before the tests run.
struct TranscriptProbe {
    TranscriptProbe() {
        const char* report = std::getenv(kProbeVariable);
        if (!report) return;
        marrowin::TranscriptFile transcript;
        transcript.open("SMTP");
        transcript.rawLine("probe");
        transcript.close();
        std::ofstream(report) << marrowin::transcriptFolder();
        std::_Exit(0);
    }
} probe;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The transcript files under a transcript folder (in its dated folders).
std::vector<fs::path> transcriptsUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    if (!fs::is_directory(folder)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) found.push_back(entry.path());
    }
    return found;
}

class TranscriptFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (fs::path(::testing::TempDir()) / "transcript_folder_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch_ = pattern;
        program_ = scratch_ / "bin" / "probe";
        fs::create_directories(program_.parent_path());
        fs::copy_file("/proc/self/exe", program_);
        fs::permissions(program_, fs::perms::owner_all);
    }

    void TearDown() override {
        std::error_code ignored;
        fs::permissions(scratch_ / "bin", fs::perms::owner_all, ignored);
        fs::remove_all(scratch_, ignored);
    }

    // Runs the copy with HOME and XDG_STATE_HOME as given (nullptr: unset); returns the folder
    // it reported.
    std::string runProbe(const char* home, const char* stateHome) {
        const fs::path report = scratch_ / "report.txt";
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view text(*entry);
            if (text.starts_with("HOME=") || text.starts_with("XDG_STATE_HOME=") ||
                text.starts_with("LD_LIBRARY_PATH=") || text.starts_with(kProbeVariable)) {
                continue;
            }
            variables.emplace_back(text);
        }
        // The copy's RUNPATH points at the scratch folder; its libraries are beside the original.
        variables.push_back("LD_LIBRARY_PATH=" + platform::programFolder());
        variables.push_back(std::string(kProbeVariable) + "=" + report.string());
        if (home) variables.push_back(std::string("HOME=") + home);
        if (stateHome) variables.push_back(std::string("XDG_STATE_HOME=") + stateHome);
        std::vector<char*> environment;
        for (std::string& variable : variables) environment.push_back(variable.data());
        environment.push_back(nullptr);

        std::string path = program_.string();
        char* arguments[] = {path.data(), nullptr};
        pid_t child;
        EXPECT_EQ(
            posix_spawn(&child, path.c_str(), nullptr, nullptr, arguments, environment.data()), 0);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "probe status " << status;
        return readFile(report);
    }

    fs::path scratch_;
    fs::path program_;
};

TEST_F(TranscriptFolderTest, WritableProgramFolderKeepsTranscriptsBesideTheProgram) {
    const fs::path state = scratch_ / "state";
    EXPECT_EQ(runProbe(scratch_.c_str(), state.c_str()), (scratch_ / "bin" / "log/").string());
    const auto written = transcriptsUnder(scratch_ / "bin" / "log");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(readFile(written[0]), "probe\r\n");
    EXPECT_TRUE(written[0].filename().string().ends_with("_SMTP.txt"));
    EXPECT_FALSE(fs::exists(state));
}

TEST_F(TranscriptFolderTest, UnwritableLogFolderFallsBackToTheStateFolder) {
    // A plain file named "log" stops the folder beside the program even for root; without root
    // a read-only program folder does the same.
    struct Case {
        const char* name;
        bool readOnlyFolder;  // instead of the file "log"
        bool setStateHome;
        const char* stateHome;       // relative to the scratch folder
        const char* expectedFolder;  // relative to the scratch folder
    };
    const Case cases[] = {
        {"XDG_STATE_HOME set", false, true, "state", "state/marrowin/log/"},
        {"XDG_STATE_HOME unset", false, false, nullptr, "home/.local/state/marrowin/log/"},
        {"XDG_STATE_HOME empty", false, true, "", "home/.local/state/marrowin/log/"},
        {"read-only program folder", true, true, "state", "state/marrowin/log/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnlyFolder && geteuid() == 0) continue;  // root writes anywhere
        fs::remove_all(scratch_ / "state");
        fs::remove_all(scratch_ / "home");
        fs::remove_all(scratch_ / "bin" / "log");
        fs::create_directories(scratch_ / "home");
        if (c.readOnlyFolder) {
            fs::permissions(scratch_ / "bin", fs::perms::owner_read | fs::perms::owner_exec);
        } else {
            std::ofstream(scratch_ / "bin" / "log") << "not a folder";
        }
        const std::string stateHome =
            c.stateHome && *c.stateHome ? (scratch_ / c.stateHome).string() : std::string();
        const std::string folder =
            runProbe((scratch_ / "home").c_str(), c.setStateHome ? stateHome.c_str() : nullptr);
        fs::permissions(scratch_ / "bin", fs::perms::owner_all);

        EXPECT_EQ(folder, (scratch_ / c.expectedFolder).string());
        const auto written = transcriptsUnder(scratch_ / c.expectedFolder);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(readFile(written[0]), "probe\r\n");
    }
}

}  // namespace

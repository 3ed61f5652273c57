// labels: unit
#include "engine/core/session_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using marrowin::SessionChannel;

namespace {

marrowin::Pacing fastPacing() {
    marrowin::Pacing pacing = marrowin::Pacing().scaled(0.01);
    pacing.dataTimeoutMs = 300;
    pacing.lineTimeoutMs = 300;
    return pacing;
}

class ChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        channel.connection().attach(ends[0]);
        peer = ends[1];
    }
    void TearDown() override {
        if (peer >= 0) close(peer);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string received() {
        std::string all;
        char block[4096];
        ssize_t n;
        while ((n = recv(peer, block, sizeof block, MSG_DONTWAIT)) > 0) all.append(block, n);
        return all;
    }
    void hangUp() {
        close(peer);
        peer = -1;
    }

    marrowin::Pacing pacing = fastPacing();
    SessionChannel channel{pacing};
    int peer = -1;
};

TEST_F(ChannelTest, LinesKeepTheirEndsAndLongLinesComeInPieces) {
    const std::string exact(511, 'x');
    send("NOOP\r\nQUIT\n" + exact + "tail\r\n");
    EXPECT_EQ(channel.readLine(), "NOOP\r\n");
    EXPECT_EQ(channel.readLine(), "QUIT\n");
    EXPECT_EQ(channel.readLine(), exact);
    EXPECT_EQ(channel.readLine(), "tail\r\n");
}

TEST_F(ChannelTest, NoLineAfterTimeOutOrClose) {
    EXPECT_FALSE(channel.readLine().has_value());
    send("partial");
    hangUp();
    EXPECT_FALSE(channel.readLine().has_value());
}

struct DataCase {
    const char* name;
    std::string sent;
    std::string message;
    std::string nextLine;
};

TEST_F(ChannelTest, MessageDataEndsAtTheMarkWhereverItFalls) {
    const DataCase cases[] = {
        {"plain", "a\r\nb\r\n.\r\n", "a\r\nb\r\n.\r\n", ""},
        {"empty message", ".\r\n", ".\r\n", ""},
        {"next command in the same packet", "hi\r\n.\r\nQUIT\r\n", "hi\r\n.\r\n", "QUIT\r\n"},
        {"dot-stuffed lines stay doubled", "..x\r\n.\r\n", "..x\r\n.\r\n", ""},
        {"bare LF before the dot", "hi\n.\r\n", "hi\n.\r\n", ""},
    };
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.sent);
        EXPECT_EQ(channel.readMessageData(), c.message);
        if (!c.nextLine.empty()) {
            EXPECT_EQ(channel.readLine(), c.nextLine);
        }
    }
}

TEST_F(ChannelTest, MarkSplitAcrossReceivesIsFound) {
    struct SplitCase {
        const char* name;
        std::vector<const char*> pieces;
        std::string message;
    };
    const SplitCase cases[] = {
        {"mark after a body", {"body\r", "\n", ".", "\r", "\nNOOP\r\n"}, "body\r\n.\r\n"},
        {"empty message", {".", "\r", "\nNOOP\r\n"}, ".\r\n"},
        {"mark starts a later block", {"body\r", "\n.\r\nNOOP\r\n"}, "body\r\n.\r\n"},
        {"lone dot line early is no mark",
         {"a\r\n", "..\r\n", "b\r\n.\r", "\nNOOP\r\n"},
         "a\r\n..\r\nb\r\n.\r\n"},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread writer([&] {
            for (const char* piece : c.pieces) {
                send(piece);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        EXPECT_EQ(channel.readMessageData(), c.message);
        writer.join();
        EXPECT_EQ(channel.readLine(), "NOOP\r\n");
    }
}

TEST_F(ChannelTest, DataEndsWithWhatArrivedWhenThePeerHangsUp) {
    send("unfinished\r\n");
    hangUp();
    EXPECT_EQ(channel.readMessageData(), "unfinished\r\n");
}

TEST_F(ChannelTest, LargeMessageArrivesWhole) {
    std::string body;
    for (int i = 0; body.size() < 3 * 1024 * 1024; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    body += ".\r\n";
    std::thread writer([&] { send(body); });
    EXPECT_EQ(channel.readMessageData(), body);
    writer.join();
}

TEST_F(ChannelTest, RepliesGetOneLineEnd) {
    channel.writeReply("250 ok");
    channel.writeReply("250 already\n");
    EXPECT_EQ(received(), "250 ok\r\n250 already\n");
    EXPECT_EQ(channel.writeMessageData("raw\r\n.\r\n"), 8u);
    EXPECT_EQ(received(), "raw\r\n.\r\n");
}

TEST(SystemLineTest, FormatAndCut) {
    const std::string line = marrowin::formatSystemLine("Server Close", "POP3");
    EXPECT_EQ(line.substr(8), "   POP3 Server Close\r\n");
    EXPECT_EQ(marrowin::formatSystemLine("x", "SYSTEM").substr(8), " SYSTEM x\r\n");
    const std::string cut = marrowin::formatSystemLine(std::string(1000, 'h'), "SMTP");
    EXPECT_EQ(cut.size(), 255u);  // a 256-byte line with its NUL
    EXPECT_TRUE(cut.ends_with("hh\r\n"));
}

}  // namespace

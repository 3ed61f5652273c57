// The three store exports as the control panel calls them, on the process-wide engine. Every
// test uses account names of its own and removes them again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marrowin/engine_api.h"
#include "platform/text_window.h"

namespace {

int32_t count(const char* name) {
    int32_t n = -1;
    MailBox_State(MARROWIN_POP3, MARROWIN_COUNT_MESSAGES, name, &n);
    return n;
}

// A text window that records every text it is given.
class RecordingWindow {
  public:
    RecordingWindow()
        : handle_(TextWindow_Create(nullptr, nullptr, &RecordingWindow::setText, this)) {}
    ~RecordingWindow() { TextWindow_Destroy(handle_); }
    int32_t handle() const { return handle_; }
    const std::vector<std::string>& texts() const { return texts_; }

  private:
    static void setText(void* self, const char* text) {
        static_cast<RecordingWindow*>(self)->texts_.emplace_back(text);
    }
    int32_t handle_;
    std::vector<std::string> texts_;
};

TEST(StoreExportsTest, AccountOperationsAndTheirResults) {
    char password[] = "secret";
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_SET_ACCOUNT, "xp_ann", password),
              MARROWIN_ACCOUNT_SET);
    EXPECT_EQ(Server_Send(MARROWIN_POP3, 3, "Subject: a\r\n\r\nhi\r\n", "xp_ann"), 0);
    EXPECT_EQ(count("xp_ann"), 3);
    EXPECT_EQ(count("xp_nobody"), 0);
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, 99, "xp_ann", password), 0);  // no such operation

    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_CLEAR_MAILBOX, "xp_ann", nullptr), 0);
    EXPECT_EQ(count("xp_ann"), 0);
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_DELETE_ACCOUNT, "xp_ann", nullptr), 0);
    // Gone: a delivery to it is dropped, so it still counts 0.
    Server_Send(MARROWIN_POP3, 1, "Subject: a\r\n\r\nhi\r\n", "xp_ann");
    EXPECT_EQ(count("xp_ann"), 0);
}

TEST(StoreExportsTest, NullPointersAreIgnored) {
    char password[] = "pw";
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_SET_ACCOUNT, nullptr, password),
              MARROWIN_ACCOUNT_SET);
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_SET_ACCOUNT, "xp_null", nullptr),
              MARROWIN_ACCOUNT_SET);
    EXPECT_EQ(count("xp_null"), 0);
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_COUNT_MESSAGES, "xp_null", nullptr), 0);
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_DELETE_ACCOUNT, nullptr, nullptr), 0);
    EXPECT_EQ(MailBox_State(MARROWIN_POP3, MARROWIN_CLEAR_MAILBOX, nullptr, nullptr), 0);
    int32_t n = -1;
    MailBox_State(MARROWIN_POP3, MARROWIN_COUNT_MESSAGES, nullptr, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(MailBox_Get(MARROWIN_POP3, 0, 1, nullptr), 0);
    EXPECT_EQ(Server_Send(MARROWIN_POP3, 1, nullptr, "xp_null"), 0);
    EXPECT_EQ(Server_Send(MARROWIN_POP3, 1, "long enough text", nullptr), 0);
}

TEST(StoreExportsTest, SendNeedsThePop3ServerCode) {
    char password[] = "pw";
    MailBox_State(MARROWIN_POP3, MARROWIN_SET_ACCOUNT, "xp_bea", password);
    for (int32_t server : {MARROWIN_SYSTEM, MARROWIN_SMTP, 3, -2})
        Server_Send(server, 1, "Subject: a\r\n\r\nhi\r\n", "xp_bea");
    EXPECT_EQ(count("xp_bea"), 0);
    Server_Send(MARROWIN_POP3, 1, "Subject: a\r\n\r\nhi\r\n", "xp_bea");
    EXPECT_EQ(count("xp_bea"), 1);
    MailBox_State(MARROWIN_POP3, MARROWIN_DELETE_ACCOUNT, "xp_bea", nullptr);
}

TEST(StoreExportsTest, GetPutsTheWholeStoredTextIntoTheWindowOnlyForAnExistingMessage) {
    char password[] = "pw";
    MailBox_State(MARROWIN_POP3, MARROWIN_SET_ACCOUNT, "xp_cal", password);
    Server_Send(MARROWIN_POP3, 1, "Subject: first\r\n\r\nbody\r\n", "xp_cal");
    Server_Send(MARROWIN_POP3, 1, "Subject: second\r\n\r\nbody\r\n.\r\n", "xp_cal");
    RecordingWindow window;

    for (int32_t index : {-1, 2, 1000, INT32_MIN})
        MailBox_Get(MARROWIN_POP3, index, window.handle(), "xp_cal");
    MailBox_Get(MARROWIN_POP3, 0, window.handle(), "xp_nobody");
    EXPECT_TRUE(window.texts().empty());

    EXPECT_EQ(MailBox_Get(MARROWIN_POP3, 1, window.handle(), "xp_cal"), 0);
    MailBox_Get(MARROWIN_POP3, 0, window.handle(), "xp_cal");
    EXPECT_EQ(window.texts(), (std::vector<std::string>{"Subject: second\r\n\r\nbody\r\n.\r\n",
                                                        "Subject: first\r\n\r\nbody\r\n.\r\n"}));
    // A window the panel has let go of is simply not written.
    EXPECT_EQ(MailBox_Get(MARROWIN_POP3, 0, 0x7fff0000, "xp_cal"), 0);
    MailBox_State(MARROWIN_POP3, MARROWIN_DELETE_ACCOUNT, "xp_cal", nullptr);
}

}  // namespace

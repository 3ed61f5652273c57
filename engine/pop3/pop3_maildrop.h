// A POP3 login's maildrop: the claim on the account's mailbox and the session's private copy of
// its messages. DELE and RSET change only the copy, so the mailbox is the same afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/store/mail_store.h"
#include "engine/store/message_record.h"

namespace marrowin {

enum class MaildropOutcome { Opened, UnknownUser, WrongPassword, Locked };

class Pop3Maildrop {
  public:
    Pop3Maildrop() = default;
    ~Pop3Maildrop() { release(); }
    Pop3Maildrop(const Pop3Maildrop&) = delete;
    Pop3Maildrop& operator=(const Pop3Maildrop&) = delete;

    // Claims name's mailbox, checks the password and copies the messages. The copies share the
    // stored texts; with randomUidl each gets a new identifier instead of the stored one.
    MaildropOutcome openMaildrop(MailStore& store, std::string_view name, std::string_view password,
                                 bool randomUidl);
    // Gives the claim back and refuses any later claim. Safe from any thread, and more than once:
    // a forced close may run while the session thread is in the middle of a login.
    void release();

    // Brings messageCount, octetTotal and highestNumber up to date after DELE or RSET. The
    // octets are the messages' content sizes, as the client receives them (RFC 1939, 11).
    void refreshCounts();
    int32_t messageCount() const { return messageCount_; }
    int64_t octetTotal() const { return octetTotal_; }
    int32_t highestNumber() const { return highestNumber_; }

    // Message numbers are 1-based positions in the copy and never change during a session.
    bool inRange(int32_t number) const { return number >= 1 && number <= highestNumber_; }
    // In range and not marked for deletion.
    bool exists(int32_t number) const;
    const MessageRecord& message(int32_t number) const { return snapshot_[number - 1]; }
    // Marks an existing message; false if there is no such message or it is already marked.
    bool markDeleted(int32_t number);
    void unmarkAll();

  private:
    static constexpr int32_t kRecount = -1;

    std::mutex claimLock_;  // guards mailbox_ and released_
    std::shared_ptr<Mailbox> mailbox_;
    bool released_ = false;

    std::vector<MessageRecord> snapshot_;
    int32_t messageCount_ = 0;
    int64_t octetTotal_ = 0;
    int32_t highestNumber_ = 0;
};

}  // namespace marrowin

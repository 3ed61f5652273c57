// The mailbox of one account: its name and password, its messages in arrival order, and the
// claim a POP3 login holds on it.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/locked_list.h"
#include "engine/store/message_record.h"

namespace marrowin {

class Mailbox {
  public:
    Mailbox(std::string_view name, std::string_view password);
    Mailbox(const Mailbox&) = delete;
    Mailbox& operator=(const Mailbox&) = delete;

    // The name never changes; the password does (SetAccount on an existing account).
    const std::string& name() const { return name_; }
    std::string password() const;
    void setPassword(std::string_view password);
    // Byte-for-byte comparison with the stored password.
    bool passwordMatches(std::string_view password) const;

    // A POP3 login claims the maildrop: true if it was free and is now held by the caller.
    bool tryClaim();
    void release();
    bool inUse() const;

    LockedList<MessageRecord>& messages() { return messages_; }
    const LockedList<MessageRecord>& messages() const { return messages_; }

    // Appends a record of its own for this mailbox, with the deletion mark cleared.
    void receive(const MessageRecord& record);
    // Copies of every record in order, taken under the list lock; the copies share the texts
    // and carry no deletion mark.
    std::vector<MessageRecord> snapshot() const;

  private:
    // Guards inUse_ and the password.
    mutable std::mutex accountLock_;
    bool inUse_ = false;
    const std::string name_;
    std::string password_;
    LockedList<MessageRecord> messages_{LockedList<MessageRecord>::kDefaultCapacity};
};

}  // namespace marrowin

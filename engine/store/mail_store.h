// Every account and every stored message of the engine, in memory only.
//
// Accounts keep the order in which they were added; deleting one closes the gap. The table is
// changed by the control panel while session threads look names up, so it is guarded by a
// shared lock: lookups share it, changes take it alone. Mailboxes are shared-owned, so a mailbox
// deleted while a POP3 session holds it lives on until that session lets it go.
//
// Lock order: table lock, then a mailbox's account lock or list lock, never two mailboxes at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/store/mailbox.h"
#include "engine/store/message_record.h"

namespace marrowin {

// Mail addressed to this account goes into every mailbox.
inline constexpr std::string_view kAdminAccount = "admin";
// The only password the admin account accepts.
inline constexpr std::string_view kAdminPassword = "vorpa";

// A 9-bit key that lets a lookup skip most accounts with one integer comparison.
constexpr uint32_t nameKey(std::string_view name) {
    uint32_t k = 0;
    for (char c : name) k = (k + 257u * static_cast<unsigned char>(c)) % 512u;
    return k;
}

struct AccountEntry {
    std::string name;
    uint32_t key = 0;
};

class MailStore {
  public:
    static constexpr size_t kInitialCapacity = 16;
    static constexpr int32_t kMaxSendCount = 100;

    MailStore();
    ~MailStore();
    MailStore(const MailStore&) = delete;
    MailStore& operator=(const MailStore&) = delete;

    // 1-based position of the account with exactly this name, 0 if there is none. A position
    // is only good until the table next changes.
    size_t findAccount(std::string_view name) const;
    bool accountExists(std::string_view name) const;
    std::optional<std::string> lookupPassword(std::string_view name) const;
    // The mailbox a POP3 login claims, or null for an unknown name.
    std::shared_ptr<Mailbox> findMailbox(std::string_view name) const;

    // "admin" (exact) gives every mailbox, in table order, a record of its own; another name
    // gives that account's mailbox one; an unknown name drops the record.
    void deliverToMailbox(std::string_view name, const MessageRecord& record);

    // Creates the account or replaces its password; the admin password cannot be changed
    // to anything but its fixed value. Always 1.
    int32_t setAccount(std::string_view name, std::string_view password);
    // Unknown names and "admin" are left alone.
    void deleteAccount(std::string_view name);
    void clearMailbox(std::string_view name);
    // 0 for an unknown name.
    int32_t countMessages(std::string_view name) const;
    // The stored text of message index (from 0), or nothing if there is no such message.
    std::optional<std::string> messageText(std::string_view name, int32_t index) const;

    size_t accountCount() const;
    size_t capacity() const;
    // Account names in table order.
    std::vector<std::string> accountNames() const;
    // Starting the POP3 server frees every claim a previous run may have left.
    void releaseAllMaildrops();

    // Injects count copies of text into name's mailbox (or every mailbox for "admin"), as if
    // they had arrived over SMTP; each copy gets its own identifier, made injectGapMs apart.
    // Texts of 5 bytes or less are ignored; a count outside 1..100 means 1.
    void send(int32_t count, std::string_view text, std::string_view name, int injectGapMs);

    // A message's unique name (its UIDL): the time and a seed no other message of this store
    // shares within the same millisecond, so mail that arrives without a pause still differs.
    std::string makeUniqueName();

    // The text send() stores for text: unchanged when it is in wire form throughout (it ends
    // with CR LF "." CR LF and no line before is "."); otherwise dot-stuffed, its last line
    // ended and ".\r\n" appended.
    static std::string injectedText(std::string_view text);

  private:
    std::atomic<uint32_t> uniqueSeeds_{0};
    // Callers hold tableLock_ (shared or alone).
    size_t findLocked(std::string_view name) const;
    std::shared_ptr<Mailbox> mailboxLocked(std::string_view name) const;

    mutable std::shared_mutex tableLock_;
    std::vector<AccountEntry> entries_;
    std::vector<std::shared_ptr<Mailbox>> mailboxes_;
    size_t capacity_ = kInitialCapacity;
};

}  // namespace marrowin

#include "engine/pop3/pop3_maildrop.h"

#include <algorithm>

namespace marrowin {

MaildropOutcome Pop3Maildrop::openMaildrop(MailStore& store, std::string_view name,
                                           std::string_view password, bool randomUidl) {
    const std::shared_ptr<Mailbox> mailbox = store.findMailbox(name);
    if (!mailbox) return MaildropOutcome::UnknownUser;
    if (!mailbox->tryClaim()) return MaildropOutcome::Locked;
    // A refused password gives the claim back at once, so the next attempt can have it.
    if (!mailbox->passwordMatches(password)) {
        mailbox->release();
        return MaildropOutcome::WrongPassword;
    }
    {
        std::lock_guard lock(claimLock_);
        if (released_) {
            // The session was closed from outside while it logged in: keep nothing.
            mailbox->release();
            return MaildropOutcome::Locked;
        }
        mailbox_ = mailbox;
    }

    snapshot_ = mailbox->snapshot();
    if (randomUidl) {
        // The store's names differ from each other and from every stored one, also for logins
        // that follow each other within a millisecond.
        for (MessageRecord& message : snapshot_) message.uniqueName = store.makeUniqueName();
    }
    highestNumber_ = static_cast<int32_t>(snapshot_.size());
    messageCount_ = kRecount;
    return MaildropOutcome::Opened;
}

void Pop3Maildrop::release() {
    std::lock_guard lock(claimLock_);
    released_ = true;
    if (mailbox_) mailbox_->release();
    mailbox_.reset();
}

void Pop3Maildrop::refreshCounts() {
    highestNumber_ = std::max(highestNumber_, static_cast<int32_t>(snapshot_.size()));
    // Without a recount pending and with every message counted, nothing can be marked.
    if (messageCount_ != kRecount && messageCount_ == static_cast<int32_t>(snapshot_.size()))
        return;
    int32_t count = 0;
    int64_t octets = 0;
    for (const MessageRecord& record : snapshot_) {
        if (record.deleted) continue;
        ++count;
        octets += static_cast<int64_t>(record.contentSize());
    }
    messageCount_ = count;
    octetTotal_ = octets;
}

bool Pop3Maildrop::exists(int32_t number) const {
    return inRange(number) && !snapshot_[number - 1].deleted;
}

bool Pop3Maildrop::markDeleted(int32_t number) {
    if (!exists(number)) return false;
    snapshot_[number - 1].deleted = true;
    messageCount_ = kRecount;
    return true;
}

void Pop3Maildrop::unmarkAll() {
    for (MessageRecord& record : snapshot_) record.deleted = false;
    messageCount_ = kRecount;
}

}  // namespace marrowin

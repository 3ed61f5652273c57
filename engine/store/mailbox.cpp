#include "engine/store/mailbox.h"

namespace marrowin {

Mailbox::Mailbox(std::string_view name, std::string_view password)
    : name_(name), password_(password) {}

std::string Mailbox::password() const {
    std::lock_guard lock(accountLock_);
    return password_;
}

void Mailbox::setPassword(std::string_view password) {
    std::lock_guard lock(accountLock_);
    password_.assign(password);
}

bool Mailbox::passwordMatches(std::string_view password) const {
    std::lock_guard lock(accountLock_);
    return password_ == password;
}

bool Mailbox::tryClaim() {
    std::lock_guard lock(accountLock_);
    if (inUse_) return false;
    inUse_ = true;
    return true;
}

void Mailbox::release() {
    std::lock_guard lock(accountLock_);
    inUse_ = false;
}

bool Mailbox::inUse() const {
    std::lock_guard lock(accountLock_);
    return inUse_;
}

void Mailbox::receive(const MessageRecord& record) {
    MessageRecord own = record;
    own.deleted = false;
    messages_.append(std::move(own));
}

std::vector<MessageRecord> Mailbox::snapshot() const {
    std::vector<MessageRecord> copies = messages_.copyEntries();
    for (MessageRecord& copy : copies) copy.deleted = false;
    return copies;
}

}  // namespace marrowin

#include "engine/store/mail_store.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "Libraly/identifiers.h"

namespace marrowin {

namespace {
constexpr size_t kShortestInjectedText = 6;
constexpr std::string_view kTerminator = ".\r\n";
constexpr std::string_view kEndMark = "\r\n.\r\n";

// True for a text whose only "." line is its last one, ended by CR LF. A "." line earlier would
// end the message there for a POP3 client, which then reads the rest as replies.
bool isWireForm(std::string_view text) {
    if (!text.ends_with(kEndMark)) return false;
    const size_t last = text.size() - kTerminator.size();
    for (size_t line = 0; line < last;) {
        const std::string_view rest = text.substr(line);
        if (rest.starts_with(".\r\n") || rest.starts_with(".\n")) return false;
        const size_t lf = text.find('\n', line);
        if (lf == std::string_view::npos) break;
        line = lf + 1;
    }
    return true;
}

}  // namespace

MailStore::MailStore() {
    entries_.reserve(capacity_);
    mailboxes_.reserve(capacity_);
}

MailStore::~MailStore() = default;

size_t MailStore::findLocked(std::string_view name) const {
    const uint32_t key = nameKey(name);
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].key == key && entries_[i].name == name) return i + 1;
    }
    return 0;
}

std::shared_ptr<Mailbox> MailStore::mailboxLocked(std::string_view name) const {
    size_t position = findLocked(name);
    return position == 0 ? nullptr : mailboxes_[position - 1];
}

size_t MailStore::findAccount(std::string_view name) const {
    std::shared_lock lock(tableLock_);
    return findLocked(name);
}

bool MailStore::accountExists(std::string_view name) const {
    return findMailbox(name) != nullptr;
}

std::optional<std::string> MailStore::lookupPassword(std::string_view name) const {
    std::shared_ptr<Mailbox> mailbox = findMailbox(name);
    if (!mailbox) return std::nullopt;
    return mailbox->password();
}

std::shared_ptr<Mailbox> MailStore::findMailbox(std::string_view name) const {
    std::shared_lock lock(tableLock_);
    return mailboxLocked(name);
}

void MailStore::deliverToMailbox(std::string_view name, const MessageRecord& record) {
    // Collect the targets first, so appends never hold up the panel's table changes.
    std::vector<std::shared_ptr<Mailbox>> targets;
    {
        std::shared_lock lock(tableLock_);
        if (name == kAdminAccount) {
            targets = mailboxes_;
        } else if (auto mailbox = mailboxLocked(name)) {
            targets.push_back(std::move(mailbox));
        }
    }
    for (const auto& mailbox : targets) mailbox->receive(record);
}

int32_t MailStore::setAccount(std::string_view name, std::string_view password) {
    if (name == kAdminAccount && password != kAdminPassword) return 1;
    std::unique_lock lock(tableLock_);
    if (auto mailbox = mailboxLocked(name)) {
        mailbox->setPassword(password);
        return 1;
    }
    if (entries_.size() == capacity_) {
        capacity_ *= 2;
        entries_.reserve(capacity_);
        mailboxes_.reserve(capacity_);
    }
    AccountEntry entry{std::string(name), nameKey(name)};
    auto mailbox = std::make_shared<Mailbox>(name, password);
    // Both vectors have room, so neither push can fail and leave them out of step.
    mailboxes_.push_back(std::move(mailbox));
    entries_.push_back(std::move(entry));
    return 1;
}

void MailStore::deleteAccount(std::string_view name) {
    if (name == kAdminAccount) return;
    std::shared_ptr<Mailbox> removed;  // dropped after the table lock is released
    {
        std::unique_lock lock(tableLock_);
        size_t position = findLocked(name);
        if (position == 0) return;
        removed = std::move(mailboxes_[position - 1]);
        mailboxes_.erase(mailboxes_.begin() + static_cast<std::ptrdiff_t>(position - 1));
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position - 1));
    }
}

void MailStore::clearMailbox(std::string_view name) {
    if (auto mailbox = findMailbox(name)) mailbox->messages().reset();
}

int32_t MailStore::countMessages(std::string_view name) const {
    std::shared_ptr<Mailbox> mailbox = findMailbox(name);
    if (!mailbox) return 0;
    return static_cast<int32_t>(mailbox->messages().size());
}

std::optional<std::string> MailStore::messageText(std::string_view name, int32_t index) const {
    if (index < 0) return std::nullopt;
    std::shared_ptr<Mailbox> mailbox = findMailbox(name);
    if (!mailbox) return std::nullopt;
    std::optional<std::string> text;
    mailbox->messages().visit(static_cast<size_t>(index),
                              [&](const MessageRecord& record) { text.emplace(record.view()); });
    return text;
}

size_t MailStore::accountCount() const {
    std::shared_lock lock(tableLock_);
    return entries_.size();
}

size_t MailStore::capacity() const {
    std::shared_lock lock(tableLock_);
    return capacity_;
}

std::vector<std::string> MailStore::accountNames() const {
    std::shared_lock lock(tableLock_);
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const AccountEntry& entry : entries_) names.push_back(entry.name);
    return names;
}

void MailStore::releaseAllMaildrops() {
    std::shared_lock lock(tableLock_);
    for (const auto& mailbox : mailboxes_) mailbox->release();
}

std::string MailStore::injectedText(std::string_view text) {
    // A text in wire form throughout (a stored mail shown in the panel and sent again is) is
    // stored as it is: it ends with its end mark and has no "." line before that.
    if (isWireForm(text)) return std::string(text);
    // Any other text is a plain mail. It is put into wire form as a client would send it
    // (RFC 5321 4.5.2): a leading dot is doubled, so a POP3 client that removes it gets the text
    // back and a line of one "." cannot end the message early; an unended last line is ended,
    // so the end mark stands on a line of its own.
    std::string stored;
    stored.reserve(text.size() + text.size() / 64 + kEndMark.size());
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.') stored.push_back('.');
        stored.push_back(c);
        lineStart = c == '\n';
    }
    if (!lineStart) stored.append("\r\n");
    stored.append(kTerminator);
    return stored;
}

std::string MailStore::makeUniqueName() {
    // Seed 0 would mean "the thread's id"; 65535 seeds a millisecond are plenty.
    const uint32_t seed = uniqueSeeds_.fetch_add(1, std::memory_order_relaxed) % 0xFFFFu + 1;
    return libraly::makeUniqueName(seed);
}

void MailStore::send(int32_t count, std::string_view text, std::string_view name, int injectGapMs) {
    if (text.size() < kShortestInjectedText) return;
    if (count < 1 || count > kMaxSendCount) count = 1;
    const MessageText stored = makeMessageText(injectedText(text));
    for (int32_t i = 0; i < count; ++i) {
        auto record = std::make_unique<MessageRecord>();
        if (injectGapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(injectGapMs));
        record->uniqueName = makeUniqueName();
        record->text = stored;
        deliverToMailbox(name, *record);
    }
}

}  // namespace marrowin

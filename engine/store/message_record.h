// One stored message: its text in SMTP wire form (final ".\r\n" included), its identifier and
// the deletion mark that only POP3 copies use.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace marrowin {

// A delivered text never changes, so every mailbox that receives it and every POP3 copy share
// the one buffer; each holder still owns its own record and can drop it alone.
using MessageText = std::shared_ptr<const std::string>;

inline MessageText makeMessageText(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

struct MessageRecord {
    // The identifier a record carries until its producer gives it a real one.
    static constexpr std::string_view kPlaceholderName = "<00000.00000@kestrevan>";
    // Length of the final "." line that every stored text ends with.
    static constexpr size_t kTerminatorLength = 3;

    MessageRecord() = default;
    MessageRecord(MessageText messageText, std::string name)
        : text(messageText ? std::move(messageText) : emptyText()), uniqueName(std::move(name)) {}

    bool deleted = false;
    MessageText text = emptyText();  // a null text reads as empty
    std::string uniqueName{kPlaceholderName};

    // Octets of the stored text, final ".\r\n" included.
    size_t size() const { return text ? text->size() : 0; }
    std::string_view view() const { return text ? std::string_view(*text) : std::string_view(); }
    // Octets before the final ".\r\n"; 0 for a text shorter than that line (a data read that
    // stopped early can store fewer than 3 bytes).
    size_t sizeBeforeTerminator() const {
        return size() > kTerminatorLength ? size() - kTerminatorLength : 0;
    }

  private:
    static const MessageText& emptyText() {
        static const MessageText empty = makeMessageText(std::string());
        return empty;
    }
};

}  // namespace marrowin

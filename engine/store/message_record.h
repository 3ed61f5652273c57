// One stored message: its text in SMTP wire form (final ".\r\n" included), its identifier and
// the deletion mark that only POP3 copies use.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace marrowin {

// A stored text in SMTP wire form and its content size: the octets a POP3 client receives as
// the message (RFC 1939, 11), that is the text with each line's stuffed leading dot removed and
// without the final "." line. Worked out once, when the text is stored.
class StoredText {
  public:
    explicit StoredText(std::string wire)
        : wire_(std::move(wire)), contentSize_(contentSizeOf(wire_)) {}

    const std::string& wire() const { return wire_; }
    size_t contentSize() const { return contentSize_; }

    // A text that does not end with a "." line (only odd injected or cut texts) counts whole,
    // stuffed dots still removed.
    static size_t contentSizeOf(std::string_view wire) {
        size_t end = wire.size();
        if (wire == ".\r\n" || wire.ends_with("\n.\r\n")) end -= 3;
        size_t size = end;
        for (size_t line = 0; line < end;) {
            if (line + 1 < end && wire[line] == '.' && wire[line + 1] == '.') --size;
            const size_t lf = wire.find('\n', line);
            if (lf == std::string_view::npos) break;
            line = lf + 1;
        }
        return size;
    }

  private:
    std::string wire_;
    size_t contentSize_;
};

// A delivered text never changes, so every mailbox that receives it and every POP3 copy share
// the one buffer; each holder still owns its own record and can drop it alone.
using MessageText = std::shared_ptr<const StoredText>;

inline MessageText makeMessageText(std::string text) {
    return std::make_shared<const StoredText>(std::move(text));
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
    size_t size() const { return text ? text->wire().size() : 0; }
    // Octets of the message as a POP3 client receives it (see StoredText).
    size_t contentSize() const { return text ? text->contentSize() : 0; }
    std::string_view view() const {
        return text ? std::string_view(text->wire()) : std::string_view();
    }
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

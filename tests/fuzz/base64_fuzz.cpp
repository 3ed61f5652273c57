// base64 on arbitrary bytes. The buffers are exactly the sizes the header promises, so a read
// or write one byte out of bounds is caught; decoding never fails and round trips hold.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "Libraly/base64.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Decode the input as text, from a heap copy of exactly its length (no NUL after it).
    const auto text = std::make_unique<char[]>(size);
    if (size > 0) std::memcpy(text.get(), data, size);
    const size_t decodedCapacity = 3 * ((size + 3) / 4) + 1;
    const auto decoded = std::make_unique<uint8_t[]>(decodedCapacity);
    const size_t decodedLength = libraly::base64Decode(decoded.get(), size, text.get());
    FUZZ_CHECK(decodedLength == decodedCapacity - 1);
    FUZZ_CHECK(decoded[decodedLength] == 0);

    // Encode the input as bytes into an exact buffer and decode it back.
    const size_t encodedCapacity = 4 * ((size + 2) / 3) + 1;
    const auto encoded = std::make_unique<char[]>(encodedCapacity);
    const size_t encodedLength = libraly::base64Encode(encoded.get(), size, data);
    FUZZ_CHECK(encodedLength == encodedCapacity - 1);
    FUZZ_CHECK(encoded[encodedLength] == '\0');
    const std::string_view encodedText(encoded.get(), encodedLength);
    const size_t padding = encodedText.size() - encodedText.find_last_not_of('=') - 1;
    FUZZ_CHECK(padding == (3 - size % 3) % 3);
    for (size_t i = 0; i < encodedLength - padding; ++i) FUZZ_CHECK(inAlphabet(encoded[i]));

    // Whatever the encoder writes passes the strict check, and so does it without its padding;
    // the text with a line end does not.
    FUZZ_CHECK(libraly::isBase64(encodedText));
    FUZZ_CHECK(libraly::isBase64(encodedText.substr(0, encodedLength - padding)));
    FUZZ_CHECK(!libraly::isBase64(std::string(encodedText) + "\r\n"));
    // A text that passes holds only the alphabet and its padding, as a whole number of bytes.
    if (libraly::isBase64(std::string_view(text.get(), size))) {
        const std::string_view input(text.get(), size);
        const size_t end = input.find_last_not_of('=');
        const size_t significant = end == std::string_view::npos ? 0 : end + 1;
        for (size_t i = 0; i < significant; ++i) FUZZ_CHECK(inAlphabet(input[i]));
        FUZZ_CHECK(significant % 4 != 1);
    }

    const std::string roundTrip = libraly::base64Decode(encodedText);
    FUZZ_CHECK(roundTrip.size() >= size);
    FUZZ_CHECK(std::memcmp(roundTrip.data(), data, size) == 0);
    // Padding decodes as zero bits.
    FUZZ_CHECK(roundTrip.find_first_not_of('\0', size) == std::string::npos);

    // A line end after the text, as the AUTH decoders pass it, changes nothing before it.
    const std::string withLineEnd = libraly::base64Decode(std::string(encodedText) + "\r\n");
    FUZZ_CHECK(withLineEnd.compare(0, size, roundTrip, 0, size) == 0);
    return 0;
}

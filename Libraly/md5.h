// MD5 message digest (RFC 1321) with a digest that can be read in the middle of a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace libraly {

class CMD5 {
  public:
    CMD5();
    // Back to the initial chaining values with nothing appended.
    void reset();

    // Feeds bytes into the digest. After a digest has been read, the next Append continues the
    // message as it was before the padding went in.
    void Append(const void* data, size_t length);
    // Pads, appends the bit count and computes the digest. Does nothing on a finalized object:
    // padding twice would corrupt the saved context.
    void finalize();

    // The 16 digest bytes; finalizes first if needed. Valid until the object changes.
    const uint8_t* digest();
    // The digest as 32 lower-case hex digits and a NUL; finalizes first if needed.
    const char* hexDigest();

    // 32-bit words to bytes and back, least significant byte first. length is in bytes and a
    // multiple of 4.
    static void encode(uint8_t* output, const uint32_t* input, size_t length);
    static void decode(uint32_t* output, const uint8_t* input, size_t length);

    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kDigestSize = 16;

  private:
    struct Context {
        uint32_t state[4];
        uint32_t count[2];  // message length in bits, low word first
        uint8_t buffer[kBlockSize];
        uint8_t digest[kDigestSize];
    };

    void transform(const uint8_t* block);
    static void copyBytes(uint8_t* destination, const uint8_t* source, size_t length);

    uint8_t digestOut_[kDigestSize];
    char hex_[2 * kDigestSize + 1];
    Context context_;
    Context saved_;  // taken by finalize before it pads
    bool finalized_;
};

// The MD5 of bytes as 32 lower-case hex digits.
std::string hexDigestOf(std::string_view bytes);

}  // namespace libraly

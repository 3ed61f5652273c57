/*
 * Computes HMAC-MD5 in two passes. It first hashes the inner pad, mixed with the key, together
 * with the text. It then loads the caller's CMD5 with the outer pad and that inner digest, and the
 * caller's digest read completes the calculation.
 */
#include "Libraly/hmac_md5.h"

#include <cstdint>
#include <cstring>

namespace libraly {

void hmacMd5(CMD5& md5, const void* text, size_t textLength, const void* key, size_t keyLength) {
    // RFC 2104 2: a key longer than the block is replaced by its digest.
    CMD5 keyDigest;
    if (keyLength > CMD5::kBlockSize) {
        keyDigest.Append(key, keyLength);
        key = keyDigest.digest();
        keyLength = CMD5::kDigestSize;
    }
    uint8_t innerPad[CMD5::kBlockSize];
    uint8_t outerPad[CMD5::kBlockSize];
    std::memset(innerPad, 0x36, sizeof innerPad);
    std::memset(outerPad, 0x5c, sizeof outerPad);
    const auto* keyBytes = static_cast<const uint8_t*>(key);
    for (size_t i = 0; i < keyLength; ++i) {
        innerPad[i] ^= keyBytes[i];
        outerPad[i] ^= keyBytes[i];
    }

    CMD5 inner;
    inner.Append(innerPad, sizeof innerPad);
    inner.Append(text, textLength);
    const uint8_t* innerDigest = inner.digest();

    md5.reset();
    md5.Append(outerPad, sizeof outerPad);
    md5.Append(innerDigest, CMD5::kDigestSize);
}

}  // namespace libraly

// HMAC-MD5 (RFC 2104), as SMTP CRAM-MD5 uses it.
#pragma once

#include <cstddef>

#include "Libraly/md5.h"

namespace libraly {

// Leaves the HMAC of text under key in md5, unfinalized; read it with md5.hexDigest().
void hmacMd5(CMD5& md5, const void* text, size_t textLength, const void* key, size_t keyLength);

}  // namespace libraly

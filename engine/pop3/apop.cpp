#include "engine/pop3/apop.h"

#include <string>

#include "Libraly/md5.h"
#include "platform/clock.h"

namespace marrowin {

std::string makeApopTimestamp(uint32_t processId, uint32_t threadId, int64_t unixSeconds) {
    const auto sessionNumber = static_cast<int32_t>(processId * 256u + threadId);
    const auto lowSeconds = static_cast<int32_t>(static_cast<uint32_t>(unixSeconds));
    return "<" + std::to_string(sessionNumber) + "." + std::to_string(lowSeconds) + "@kestrevane>";
}

std::string makeApopTimestamp() {
    return makeApopTimestamp(platform::processId(), platform::kernelThreadId(),
                             platform::unixSeconds());
}

bool checkApopDigest(std::string_view timestamp, std::string_view password,
                     std::string_view digest) {
    std::string text(timestamp);
    text.append(password);
    return libraly::hexDigestOf(text) == digest;
}

}  // namespace marrowin

// Time, sleeping and process identity.
#pragma once

#include <cstdint>

namespace platform {

struct DateTime {
    int year, month, day, hour, minute, second, millisecond;
};

void sleepMs(int milliseconds);
// Milliseconds since an arbitrary start; wraps after about 49 days like any 32-bit tick count.
uint32_t tickCount();
uint32_t kernelThreadId();
uint32_t processId();
DateTime localTime();
DateTime utcTime();
int64_t unixSeconds();

}  // namespace platform

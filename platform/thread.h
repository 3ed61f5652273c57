// Threads that run at the lowest scheduling priority, as every engine thread does.
#pragma once

#include <functional>
#include <thread>

namespace platform {

std::thread startLowPriorityThread(std::function<void()> body);

}  // namespace platform

// Threads that run at the lowest scheduling priority, as every engine thread does.
#pragma once

#include <functional>
#include <thread>

namespace platform {

std::thread startLowPriorityThread(std::function<void()> body);

// Starts `body` on a detached lowest-priority thread. The thread destroys `body`, and everything
// it captured, before it counts itself out; the count lives in this library, which is never
// unloaded. So once waitForDetachedThreads returns true, no detached thread will run another
// instruction of the library that started it, and that library may be unloaded.
// If no thread can be started (a process limit), the std::system_error is passed on, `body` is
// destroyed on the caller's thread and the count is as it was.
void startDetachedThread(std::function<void()> body);

// False if detached threads were still running when the time ran out.
bool waitForDetachedThreads(int timeoutMs);

}  // namespace platform

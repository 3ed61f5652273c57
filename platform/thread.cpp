#include "platform/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

std::thread startLowPriorityThread(std::function<void()> body) {
    return std::thread([body = std::move(body)] {
        // Linux keeps a nice value per thread; 19 is the lowest priority a normal process may take.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
        body();
    });
}

}  // namespace platform

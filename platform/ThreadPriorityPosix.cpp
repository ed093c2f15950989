/*
 * Moves the calling thread to SCHED_IDLE, or to nice 19 where that is refused.
 */
#include "platform/ThreadPriority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qh::platform {

void LowerThisThreadsPriority() {
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0) {
        // Linux keeps nice values per thread, so the thread's own id spares the rest of the
        // process.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    }
}

}  // namespace qh::platform

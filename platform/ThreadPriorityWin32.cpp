/*
 * Drops the calling thread to the idle level within its process's priority class.
 */
#include "platform/ThreadPriority.h"

#include <windows.h>

namespace qh::platform {

void LowerThisThreadsPriority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
}

}  // namespace qh::platform

#include "platform/ThreadName.h"

#include <pthread.h>

#include <cstring>

namespace qh::platform {

void NameThisThread(const char* name) {
    // Linux refuses a name longer than 15 bytes outright; cut it instead.
    char buf[16];
    std::strncpy(buf, name, sizeof(buf) - 1);
    buf[sizeof(buf) - 1] = '\0';
    pthread_setname_np(pthread_self(), buf);
}

}  // namespace qh::platform

// Preloaded into a recording, makes every fdatasync and fsync take QH_SLOW_SYNC_MS longer, as
// on a USB stick: the sync itself still happens, after the wait.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

namespace {
void Wait() {
    const char* ms = std::getenv("QH_SLOW_SYNC_MS");
    const long n = ms != nullptr ? std::strtol(ms, nullptr, 10) : 0;
    const timespec t = {n / 1000, n % 1000 * 1000000};
    nanosleep(&t, nullptr);
}
using SyncCall = int (*)(int);
SyncCall Next(const char* name) {
    return reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name));
}
}  // namespace

extern "C" {
int fdatasync(int fd) {
    Wait();
    static const SyncCall next = Next("fdatasync");
    return next(fd);
}
int fsync(int fd) {
    Wait();
    static const SyncCall next = Next("fsync");
    return next(fd);
}
}

// Preloaded into a recording, makes the syncs of a poor disk: every fdatasync and fsync takes
// QH_SLOW_SYNC_MS longer, as on a USB stick (the sync itself still happens, after the wait);
// with QH_FAIL_SYNC_AFTER=N, each fdatasync after the first N fails with EIO, as when the disk
// could not write back what it had been given.
#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {
long Setting(const char* name, long otherwise) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::strtol(v, nullptr, 10) : otherwise;
}
void Wait() {
    const long n = Setting("QH_SLOW_SYNC_MS", 0);
    const timespec t = {n / 1000, n % 1000 * 1000000};
    nanosleep(&t, nullptr);
}
using SyncCall = int (*)(int);
SyncCall Next(const char* name) {
    return reinterpret_cast<SyncCall>(dlsym(RTLD_NEXT, name));
}
std::atomic<long> g_dataSyncs{0};
}  // namespace

extern "C" {
int fdatasync(int fd) {
    Wait();
    const long failAfter = Setting("QH_FAIL_SYNC_AFTER", -1);
    if (failAfter >= 0 && g_dataSyncs.fetch_add(1) >= failAfter) {
        errno = EIO;
        return -1;
    }
    static const SyncCall next = Next("fdatasync");
    return next(fd);
}
int fsync(int fd) {
    Wait();
    static const SyncCall next = Next("fsync");
    return next(fd);
}
}

/*
 * Turns SIGINT, SIGTERM, SIGHUP and RequestClose into a callback from the GLib main loop. The
 * sender sets the flag and then writes a byte into a non-blocking pipe; the loop's watch on the
 * read end empties the pipe and calls the registered function, which can take the flag with
 * TakeCloseSignal. The pipe is made once, by whichever of installing, watching or requesting comes
 * first.
 */
#include "ui/CloseSignals.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <mutex>

namespace qh::ui {

namespace {
std::atomic<int> g_closeSignal{0};
// Stays -1 when there is no pipe; Wake then does nothing and only the flag tells of the request.
std::atomic<int> g_wakeWriteFd{-1};
int g_wakeReadFd = -1;
std::once_flag g_pipeOnce;
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

void Wake() {
    const int fd = g_wakeWriteFd.load(std::memory_order_relaxed);
    if (fd < 0)
        return;
    // The handler may interrupt code that has yet to read errno, and write can change it.
    const int saved = errno;
    const char byte = 1;
    // A full pipe already says what this byte would.
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
    errno = saved;
}

void OnCloseSignal(int sig) {
    g_closeSignal.store(sig, std::memory_order_relaxed);
    Wake();
}

void MakePipe() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    g_wakeReadFd = fds[0];
    g_wakeWriteFd.store(fds[1], std::memory_order_relaxed);
}
}  // namespace

namespace {
int CloseSignalFd() {
    std::call_once(g_pipeOnce, MakePipe);
    return g_wakeReadFd;
}

void DrainCloseSignalFd() {
    const int fd = CloseSignalFd();
    if (fd < 0)
        return;
    char buf[64];
    while (read(fd, buf, sizeof(buf)) > 0) {
    }
}

unsigned g_nWatch = 0;  // the main loop's watch on the pipe, or 0
void (*g_pfnWatch)(void*) = nullptr;
void* g_pWatchUser = nullptr;
}  // namespace

bool WatchCloseSignals(void (*pfn)(void* pUser), void* pUser) {
    g_pfnWatch = pfn;
    g_pWatchUser = pUser;
    const int fd = CloseSignalFd();
    if (fd < 0)
        return false;
    // A later call only replaces the function and its argument, which the existing source reads at
    // each wake-up.
    if (g_nWatch == 0) {
        g_nWatch = g_unix_fd_add(
            fd, G_IO_IN,
            [](gint, GIOCondition, gpointer) -> gboolean {
                // Emptied before the call, so a signal that comes during the callback leaves a new
                // byte and wakes the loop again.
                DrainCloseSignalFd();
                if (g_pfnWatch != nullptr)
                    g_pfnWatch(g_pWatchUser);
                return G_SOURCE_CONTINUE;
            },
            nullptr);
    }
    return g_nWatch != 0;
}

void UnwatchCloseSignals() {
    if (g_nWatch != 0) {
        g_source_remove(g_nWatch);
        g_nWatch = 0;
    }
    g_pfnWatch = nullptr;
    g_pWatchUser = nullptr;
}

bool InstallCloseSignals() {
    // The pipe first: a signal that arrives right after the handler is set must find it.
    CloseSignalFd();
    struct sigaction sa {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

void RequestClose() {
    CloseSignalFd();
    g_closeSignal.store(SIGTERM, std::memory_order_relaxed);
    Wake();
}

bool CloseSignalPending() {
    return g_closeSignal.load(std::memory_order_relaxed) != 0;
}

bool TakeCloseSignal() {
    return g_closeSignal.exchange(0, std::memory_order_relaxed) != 0;
}

}  // namespace qh::ui

/*
 * Keeps a close request as one process-wide flag: the signal handler or RequestClose stores a
 * signal number in it, and TakeCloseSignal reports it and clears it in one step.
 */
#include "ui/CloseSignals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace qh::ui {

namespace {
std::atomic<int> g_closeSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal flag must be lock-free");

void OnCloseSignal(int sig) {
    g_closeSignal.store(sig, std::memory_order_relaxed);
}
}  // namespace

bool InstallCloseSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnCloseSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    bool ok = true;
    // "&& ok" stands last, so the later signals still get their handler after one has failed.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

void RequestClose() {
    g_closeSignal.store(SIGTERM, std::memory_order_relaxed);
}

bool CloseSignalPending() {
    return g_closeSignal.load(std::memory_order_relaxed) != 0;
}

bool TakeCloseSignal() {
    return g_closeSignal.exchange(0, std::memory_order_relaxed) != 0;
}

}  // namespace qh::ui

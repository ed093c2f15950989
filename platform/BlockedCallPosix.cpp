#include <pthread.h>
#include <signal.h>

#include <cstring>

#include "platform/BlockedCall.h"

namespace qh::platform {

namespace {

// SIGURG is ignored by default and used by nothing of ours. Its handler does nothing; it is
// there (without SA_RESTART) only so that the blocked call returns with EINTR.
void Nothing(int) {}

void InstallHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof(sa));
        sa.sa_handler = Nothing;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(SIGURG, &sa, nullptr);
    });
}

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t fits the mark");

}  // namespace

void CBlockedCall::MarkThisThread() {
    InstallHandlerOnce();
    const pthread_t self = pthread_self();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_thread = 0;
    std::memcpy(&m_thread, &self, sizeof(self));
    m_bMarked = true;
}

void CBlockedCall::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bMarked = false;
}

bool CBlockedCall::Interrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bMarked)
        return false;
    pthread_t thread;
    std::memcpy(&thread, &m_thread, sizeof(thread));
    return pthread_kill(thread, SIGURG) == 0;
}

}  // namespace qh::platform

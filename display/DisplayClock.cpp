/*
 * Puts a thread to sleep on a condition variable until a time limit, a one-time wake-up or a
 * lasting interruption; both flags change under the mutex, so neither is missed.
 */
#include "display/DisplayClock.h"

#include <chrono>

namespace qh {

bool CSteadyDisplayClock::Sleep(int nMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto ended = [this] { return m_bInterrupted || m_bWoken; };
    if (nMs < 0) {
        m_cv.wait(lock, ended);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
        m_cv.wait_until(lock, deadline, ended);
    }
    // Uses up the wake-up, so several Wake calls before one Sleep count as one; the interruption
    // stays until Reset.
    m_bWoken = false;
    return !m_bInterrupted;
}

void CSteadyDisplayClock::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bWoken = true;
    }
    m_cv.notify_all();
}

void CSteadyDisplayClock::Interrupt() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bInterrupted = true;
    }
    m_cv.notify_all();
}

void CSteadyDisplayClock::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bInterrupted = false;
    m_bWoken = false;
}

}  // namespace qh

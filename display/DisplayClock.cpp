#include "display/DisplayClock.h"

#include <chrono>

bool CSteadyDisplayClock::Sleep(int nMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
    m_cv.wait_until(lock, deadline, [this] { return m_bInterrupted; });
    return !m_bInterrupted;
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
}

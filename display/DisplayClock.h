// The display loop's notion of waiting. The loop sleeps through a clock so that a stop request
// can cut a sleep short and so that tests can decide when each pass ends.
#pragma once

#include <condition_variable>
#include <mutex>

class CDisplayClock {
public:
    virtual ~CDisplayClock() = default;
    // Waits nMs milliseconds. Returns false, at once or as soon as it happens, once Interrupt
    // was called; true when the time simply passed.
    virtual bool Sleep(int nMs) = 0;
    // Any thread: ends the current Sleep and makes every later one return false.
    virtual void Interrupt() = 0;
    // Before a new start: sleeps wait again.
    virtual void Reset() = 0;
};

// Real time, on the steady clock; a condition variable carries the interruption.
class CSteadyDisplayClock : public CDisplayClock {
public:
    bool Sleep(int nMs) override;
    void Interrupt() override;
    void Reset() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bInterrupted = false;
};

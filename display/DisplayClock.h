// The display loop's notion of waiting. The loop sleeps through a clock so that a stop request
// can cut a sleep short, so that showing the window again can end a long wait at once, and so
// that tests can decide when each pass ends.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qh {

class CDisplayClock {
public:
    // A Sleep with no time limit: it lasts until Wake or Interrupt.
    static constexpr int kUntilWoken = -1;

    virtual ~CDisplayClock() = default;
    // Waits nMs milliseconds, or with a negative nMs until woken. Returns false, at once or as
    // soon as it happens, once Interrupt was called; true when the time passed or Wake ended it.
    virtual bool Sleep(int nMs) = 0;
    // Any thread: ends the current Sleep early with true, or, when none is under way, the next
    // one at once (a wake-up is never lost between a test and the Sleep). Not a stop: later
    // sleeps wait again.
    virtual void Wake() = 0;
    // Any thread: ends the current Sleep and makes every later one return false.
    virtual void Interrupt() = 0;
    // Before a new start: sleeps wait again, and a wake-up still pending is dropped.
    virtual void Reset() = 0;
};

// Real time, on the steady clock; a condition variable carries the wake-up and the
// interruption.
class CSteadyDisplayClock : public CDisplayClock {
public:
    bool Sleep(int nMs) override;
    void Wake() override;
    void Interrupt() override;
    void Reset() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bWoken = false;
    bool m_bInterrupted = false;
};

}  // namespace qh

// Cutting short a call that blocks in the system (a write into a pipe whose reader has stopped
// reading) from another thread, so that a thread that would wait for ever can be told to give
// up and be joined. One file per system implements it.
#pragma once

#include <cstdint>
#include <mutex>

namespace qh::platform {

class CBlockedCall {
public:
    // On the thread whose calls may be cut short, before them; Clear before the thread ends.
    void MarkThisThread();
    void Clear();
    // Any other thread: the marked thread's blocking call (if any) returns with an error
    // (EINTR) instead of waiting on. False when no thread is marked or the system cannot do
    // it (a write stuck in a disk's driver waits on all the same).
    bool Interrupt();

private:
    std::mutex m_mutex;  // the mark cannot go while a thread is being interrupted
    bool m_bMarked = false;
    std::uintptr_t m_thread = 0;
};

}  // namespace qh::platform

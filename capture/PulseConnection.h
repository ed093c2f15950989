// A connection to the sound server with a libpulse thread of its own: the threaded main loop
// and its context. libpulse calls back on that thread with the loop's lock held; every other
// thread takes the lock (Lock) before it touches the context or a stream of it. Streams of one
// driver share one connection, so two inputs recorded together wake one thread, not two.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <vector>

namespace qh {

class CPulseConnection {
public:
    CPulseConnection() = default;
    ~CPulseConnection();
    CPulseConnection(const CPulseConnection&) = delete;
    CPulseConnection& operator=(const CPulseConnection&) = delete;

    // Connects without ever starting a server; false when none answers within timeoutMs.
    bool Connect(const char* clientName, int timeoutMs);
    // Ends the connection and the loop's thread; idempotent. Called without the lock.
    void Disconnect();

    pa_context* Context() const { return m_context; }
    pa_threaded_mainloop* Loop() const { return m_loop; }
    void Lock() { pa_threaded_mainloop_lock(m_loop); }
    void Unlock() { pa_threaded_mainloop_unlock(m_loop); }
    bool InLoopThread() const { return m_loop != nullptr && pa_threaded_mainloop_in_thread(m_loop); }

    // With the lock held: waits until done() is true, letting the loop run meanwhile; false when
    // timeoutMs passed first.
    bool WaitUntil(const std::function<bool()>& done, int timeoutMs);
    // With the lock held: waits for op to finish and drops it; false on timeout (op cancelled)
    // or a null op.
    bool Finish(pa_operation* op, int timeoutMs);

    // With the lock held: whether the context is still connected, and who is told (on the
    // loop's thread) when it fails; Unwatch before `who` goes.
    bool Ready() const;
    using LostFn = void (*)(void* who);
    void Watch(void* who, LostFn lost);
    void Unwatch(void* who);

private:
    static void OnContextState(pa_context* c, void* user);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    struct Watcher {
        void* who;
        LostFn lost;
    };
    std::vector<Watcher> m_watchers;  // under the lock
};

}  // namespace qh

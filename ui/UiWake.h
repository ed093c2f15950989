// A wake-up of the UI thread from another thread that shares no lock with it: the other thread
// bumps an eventfd that the main loop watches (on Windows: posts a message to a message-only
// window of the UI thread), and the UI thread runs the handler when it gets round to it. Posting a call through the toolkit instead takes the toolkit's event-queue and
// main-context locks on the posting thread; a low-priority poster preempted while holding them
// makes the UI thread wait on them, twice a frame.
#pragma once

#include <atomic>

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace qh::ui {

class CUiWake {
public:
    using Handler = void (*)(void* pUser);

    CUiWake() = default;
    ~CUiWake();
    CUiWake(const CUiWake&) = delete;
    CUiWake& operator=(const CUiWake&) = delete;

    // UI thread: the eventfd and its watch in the main context (null: the default one). False
    // when they cannot be made. Several signals before the handler runs make one call. The
    // handler must not run a nested main loop: the watch stays in the poll set while it runs.
    bool Create(Handler pfn, void* pUser, GMainContext* pContext = nullptr);
    // UI thread: no more calls after this returns.
    void Destroy();
    bool IsCreated() const;

    // Any thread, also from a signal handler (POSIX).
    void Signal() const;
    // Any thread: the handler is to run, but need not wake the UI thread for it: it runs at the
    // UI thread's next wake-up, whatever wakes it (POSIX). Only when the UI thread has not woken
    // since the previous SignalSoon does this one wake it, so a handler asked for every second
    // runs within two seconds. Where the main loop offers no such ride (Windows), as Signal.
    void SignalSoon() const;

    // Windows, UI thread: the wake's message arrived at its window; runs the handler.
    static void Deliver(CUiWake* self);
    // UI thread: whether SignalSoon asked for the handler since it last ran; clears it.
    bool TakeSoon() const;

private:
    static int OnReadable(int fd, unsigned condition, void* pSelf);

    int m_fd = -1;                        // POSIX: the eventfd
    GSource* m_pWatch = nullptr;          // POSIX: its watch in the main context
    GSource* m_pSoon = nullptr;           // POSIX: runs the handler at any pass when m_bSoon
    mutable std::atomic<bool> m_bSoon{false};  // SignalSoon asked, the handler has not run
    void* m_hWindow = nullptr;            // Windows: the message-only window (HWND)
    mutable std::atomic<bool> m_bPosted{false};  // Windows: a wake-up message is on its way
    Handler m_pfn = nullptr;
    void* m_pUser = nullptr;
};

}  // namespace qh::ui

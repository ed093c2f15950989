#include "capture/PulseConnection.h"

#include <chrono>
#include <thread>

namespace qh {

CPulseConnection::~CPulseConnection() {
    Disconnect();
}

bool CPulseConnection::Connect(const char* clientName, int timeoutMs) {
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr)
        return false;
    // The library's thread runs our stream callbacks: named like ours.
    pa_threaded_mainloop_set_name(m_loop, "qh-pulse");
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, clientName);
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "quaverhound");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "quaverhound");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), clientName, props);
    pa_proplist_free(props);
    if (m_context == nullptr)
        return false;
    // A console or a minimal desktop has no server, and we must not start one there.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return false;
    if (pa_threaded_mainloop_start(m_loop) < 0)
        return false;
    Lock();
    const bool ready = WaitUntil(
        [this] {
            const pa_context_state_t s = pa_context_get_state(m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        timeoutMs);
    const bool ok = ready && pa_context_get_state(m_context) == PA_CONTEXT_READY;
    if (ok) {
        m_watchers.reserve(4);
        pa_context_set_state_callback(m_context, &CPulseConnection::OnContextState, this);
    }
    Unlock();
    return ok;
}

bool CPulseConnection::Ready() const {
    return m_context != nullptr && pa_context_get_state(m_context) == PA_CONTEXT_READY;
}

void CPulseConnection::Watch(void* who, LostFn lost) {
    m_watchers.push_back({who, lost});
}

void CPulseConnection::Unwatch(void* who) {
    for (std::size_t i = 0; i < m_watchers.size(); ++i) {
        if (m_watchers[i].who == who) {
            m_watchers.erase(m_watchers.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void CPulseConnection::OnContextState(pa_context* c, void* user) {
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(c)))
        return;
    // A copy: a watcher told may stop watching.
    auto* self = static_cast<CPulseConnection*>(user);
    const std::vector<Watcher> watchers = self->m_watchers;
    for (const Watcher& w : watchers)
        w.lost(w.who);
}

void CPulseConnection::Disconnect() {
    if (m_loop != nullptr) {
        // Stopping the loop joins its thread; no callback runs afterwards.
        if (m_context != nullptr) {
            Lock();
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            Unlock();
        }
        pa_threaded_mainloop_stop(m_loop);
    }
    if (m_context != nullptr)
        pa_context_unref(m_context);
    m_context = nullptr;
    if (m_loop != nullptr)
        pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

// The loop's own wait cannot time out; commands are rare, so a short sleep between looks at the
// state costs nothing, and a server that stopped answering cannot hold the caller for ever.
bool CPulseConnection::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Lock();
    }
    return true;
}

bool CPulseConnection::Finish(pa_operation* op, int timeoutMs) {
    if (op == nullptr)
        return false;
    const bool done =
        WaitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeoutMs);
    if (!done)
        pa_operation_cancel(op);
    const bool ok = done && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return ok;
}

}  // namespace qh

#include "ui/UiWake.h"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qh::ui {

namespace {

// A source with no descriptor of its own: whenever the loop passes, for whatever reason, it
// runs the handler if SignalSoon asked for it.
struct SSoonSource {
    GSource base;
    const std::atomic<bool>* pbSoon;
    CUiWake::Handler pfn;
    void* pUser;
    const CUiWake* pWake;
};

gboolean SoonPrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<SSoonSource*>(source)->pbSoon->load();
}

gboolean SoonCheck(GSource* source) {
    return reinterpret_cast<SSoonSource*>(source)->pbSoon->load();
}

gboolean SoonDispatch(GSource* source, GSourceFunc, gpointer) {
    auto* soon = reinterpret_cast<SSoonSource*>(source);
    if (soon->pWake->TakeSoon() && soon->pfn != nullptr)
        soon->pfn(soon->pUser);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_soonFuncs = {SoonPrepare, SoonCheck, SoonDispatch, nullptr, nullptr, nullptr};

}  // namespace

bool CUiWake::IsCreated() const {
    return m_fd >= 0;
}

CUiWake::~CUiWake() {
    Destroy();
}

bool CUiWake::Create(Handler pfn, void* pUser, GMainContext* pContext) {
    if (IsCreated())
        return true;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return false;
    m_pfn = pfn;
    m_pUser = pUser;
    m_fd = fd;
    GSource* source = g_unix_fd_source_new(fd, G_IO_IN);
    const GUnixFDSourceFunc readable = [](gint f, GIOCondition c, gpointer self) -> gboolean {
        return OnReadable(f, static_cast<unsigned>(c), self);
    };
    g_source_set_callback(source, G_SOURCE_FUNC(readable), this, nullptr);
    // GLib takes a source's descriptor out of the poll set while its callback runs and puts
    // it back afterwards, and each change wakes the main loop through its own descriptor: an
    // extra pass of the loop (two more polls, reads and writes) for every frame. The handler
    // runs no nested loop, so nothing is gained by that.
    g_source_set_can_recurse(source, TRUE);
    g_source_attach(source, pContext);
    m_pWatch = source;

    GSource* rider = g_source_new(&g_soonFuncs, sizeof(SSoonSource));
    auto* soon = reinterpret_cast<SSoonSource*>(rider);
    soon->pbSoon = &m_bSoon;
    soon->pfn = pfn;
    soon->pUser = pUser;
    soon->pWake = this;
    g_source_attach(rider, pContext);
    m_pSoon = rider;
    return true;
}

void CUiWake::Destroy() {
    if (m_pSoon != nullptr) {
        g_source_destroy(m_pSoon);
        g_source_unref(m_pSoon);
        m_pSoon = nullptr;
    }
    m_bSoon = false;
    if (m_pWatch != nullptr) {
        g_source_destroy(m_pWatch);
        g_source_unref(m_pWatch);
        m_pWatch = nullptr;
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

void CUiWake::Signal() const {
    if (m_fd < 0)
        return;
    const int saved = errno;
    const std::uint64_t one = 1;
    // A counter at its limit is still readable: nothing is lost by a failed write.
    [[maybe_unused]] const ssize_t n = write(m_fd, &one, sizeof(one));
    errno = saved;
}

void CUiWake::SignalSoon() const {
    // Asked before and not yet run: the UI thread has slept all along, and is woken now.
    if (m_bSoon.exchange(true))
        Signal();
}

bool CUiWake::TakeSoon() const {
    return m_bSoon.exchange(false);
}

int CUiWake::OnReadable(int fd, unsigned, void* pSelf) {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof(count));
    auto* self = static_cast<CUiWake*>(pSelf);
    self->m_bSoon = false;  // this call does what it asked
    if (self->m_pfn != nullptr)
        self->m_pfn(self->m_pUser);
    return G_SOURCE_CONTINUE;
}

}  // namespace qh::ui

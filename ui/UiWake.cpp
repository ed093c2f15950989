/*
 * Runs a handler from the GLib main loop on request: Signal adds one to an eventfd's counter, the
 * loop finds it readable, and OnReadable drains it and calls what Create stored.
 */
#include "ui/UiWake.h"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

CUiWake::~CUiWake() {
    Destroy();
}

bool CUiWake::Create(Handler pfn, void* pUser) {
    // A repeated call keeps the first handler and pointer.
    if (IsCreated())
        return true;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return false;
    m_pfn = pfn;
    m_pUser = pUser;
    m_fd = fd;
    m_nWatch = g_unix_fd_add(
        fd, G_IO_IN,
        [](gint f, GIOCondition c, gpointer self) -> gboolean {
            return OnReadable(f, static_cast<unsigned>(c), self);
        },
        this);
    return true;
}

void CUiWake::Destroy() {
    // The watch goes before the descriptor closes, so the loop never polls a closed or reused
    // number.
    if (m_nWatch != 0) {
        g_source_remove(m_nWatch);
        m_nWatch = 0;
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

int CUiWake::OnReadable(int fd, unsigned, void* pSelf) {
    std::uint64_t count;
    // Reading zeroes the counter, else the loop would fire again at once; three signals before it
    // runs give one call.
    [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof(count));
    auto* self = static_cast<CUiWake*>(pSelf);
    if (self->m_pfn != nullptr)
        self->m_pfn(self->m_pUser);
    return G_SOURCE_CONTINUE;
}

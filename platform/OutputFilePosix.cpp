#include "platform/OutputFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace qh::output {

static_assert(sizeof(sigset_t) <= 128, "the saved signal mask fits its room in CBrokenPipeIsAnError");

FILE* Open(const char* path, bool exclusive, int* err) {
    // O_NONBLOCK only for the open itself: a FIFO without a reader fails with ENXIO instead of
    // waiting for one on the UI thread for good. The writes block as on any file.
    const int flags =
        O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0);
    const int fd = open(path, flags, 0666);
    if (fd < 0) {
        *err = errno;
        return nullptr;
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
        *err = errno;
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr) {
        *err = errno;
        close(fd);
    }
    return f;
}

bool WouldOverwrite(const char* path) {
    struct stat st;
    if (stat(path, &st) == 0)
        return !S_ISDIR(st.st_mode);
    if (errno != ENOENT && errno != ENOTDIR)
        return true;  // there may be something we cannot see: better asked than lost
    return false;
}

namespace {
// The file's type and size, without asking for its times: on Linux a look at the times makes
// the next write stamp a new one, which a data sync (fdatasync) then waits to write as well.
bool TypeAndSize(FILE* f, mode_t* pMode, long long* pSize) {
#ifdef STATX_SIZE
    struct statx sx;
    if (statx(fileno(f), "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, &sx) == 0 &&
        (sx.stx_mask & (STATX_TYPE | STATX_SIZE)) == (STATX_TYPE | STATX_SIZE)) {
        *pMode = sx.stx_mode;
        *pSize = static_cast<long long>(sx.stx_size);
        return true;
    }
#endif
    struct stat st;
    if (fstat(fileno(f), &st) != 0)
        return false;
    *pMode = st.st_mode;
    *pSize = static_cast<long long>(st.st_size);
    return true;
}
}  // namespace

bool IsRegular(FILE* f) {
    mode_t mode = 0;
    long long size = 0;
    return TypeAndSize(f, &mode, &size) && S_ISREG(mode);
}

FILE* ReopenForReading(FILE* f) {
    char self[64];
    std::snprintf(self, sizeof(self), "/proc/self/fd/%d", fileno(f));
    const int fd = open(self, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE* reader = fdopen(fd, "rb");
    if (reader == nullptr)
        close(fd);
    return reader;
}

long long Size(FILE* f) {
    mode_t mode = 0;
    long long size = 0;
    return TypeAndSize(f, &mode, &size) ? size : -1;
}

namespace {
sigset_t PipeSignal() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
}
bool PipePending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}
}  // namespace

CBrokenPipeIsAnError::CBrokenPipeIsAnError(bool active) : m_bActive(active) {
    if (!m_bActive)
        return;
    m_bWasPending = PipePending();
    const sigset_t pipe = PipeSignal();
    pthread_sigmask(SIG_BLOCK, &pipe, reinterpret_cast<sigset_t*>(m_oldMask));
}

CBrokenPipeIsAnError::~CBrokenPipeIsAnError() {
    if (!m_bActive)
        return;
    const int saved = errno;
    // The signal our own write raised is taken off this thread before it is unblocked.
    if (!m_bWasPending && PipePending()) {
        const sigset_t pipe = PipeSignal();
        const timespec now = {0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) == -1 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(m_oldMask), nullptr);
    errno = saved;
}

}  // namespace qh::output

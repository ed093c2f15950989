// The output file as the system sees it: opening a target without ever blocking in open, what
// counts as something a recording would overwrite, and a broken pipe as a plain write error.
// One file per system implements it (OutputFilePosix.cpp, OutputFileWin32.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

namespace qh::output {

// Opens (creating or truncating; exclusive: only creating) path for writing. A target that
// would block the open (a FIFO nobody reads) is refused at once. Null on failure, *err = errno.
FILE* Open(const char* path, bool exclusive, int* err);

// True when a recording to path would replace something: a file, a FIFO, a device, or
// something that cannot be looked at. A directory or a dangling link is not one: nothing of
// the user's is replaced there (the first cannot be written, the second is created).
bool WouldOverwrite(const char* path);

bool IsRegular(FILE* f);
// A second stream that reads the file that f writes (a regular file only), or null.
FILE* ReopenForReading(FILE* f);
// Size of the file behind f, or -1.
long long Size(FILE* f);

// While it lives, a write on this thread into a pipe whose reader has gone fails with EPIPE
// instead of raising SIGPIPE, which would end the whole process; a SIGPIPE that was pending
// before stays pending. Only needed for targets that are not regular files.
class CBrokenPipeIsAnError {
public:
    explicit CBrokenPipeIsAnError(bool active);
    ~CBrokenPipeIsAnError();
    CBrokenPipeIsAnError(const CBrokenPipeIsAnError&) = delete;
    CBrokenPipeIsAnError& operator=(const CBrokenPipeIsAnError&) = delete;

private:
    bool m_bActive;
    bool m_bWasPending = false;
    // The thread's signal mask before, where the system has one (room for POSIX's sigset_t).
    alignas(std::max_align_t) unsigned char m_oldMask[128];
};

}  // namespace qh::output

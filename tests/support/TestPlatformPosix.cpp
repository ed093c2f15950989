/*
 * Scratch folders, process status, thread priority and loaded libraries, answered with plain
 * system calls. The functions share no state and report failure through their return value, except
 * RemoveTree, which ignores errors and removes what it can.
 */
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/TestPlatform.h"

namespace qh::test {

std::string MakeScratchDir(const char* pszPrefix) {
    const char* base = std::getenv("TMPDIR");
    // A relative or unset TMPDIR falls back to /tmp. mkdtemp overwrites the X's in place, hence
    // the writable string.
    std::string tmpl = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/" +
                       pszPrefix + "-XXXXXX";
    const char* p = mkdtemp(tmpl.data());
    return p != nullptr ? std::string(p) : std::string();
}

void RemoveTree(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link is itself unlinked below and the folder it
    // points to keeps its contents.
    if (path.empty() || lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0700);  // a test may have taken the right to list or change it
        if (DIR* dir = opendir(path.c_str())) {
            while (dirent* e = readdir(dir)) {
                const std::string name = e->d_name;
                // Following these two entries would recurse without end or climb out of the tree.
                if (name != "." && name != "..")
                    RemoveTree(path + "/" + name);
            }
            closedir(dir);
        }
        // rmdir takes only an empty folder, so the children go first.
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

int CommandExitStatus(int nPcloseResult) {
    // A command that exits with 3 gives 3; one killed by a signal gives -1.
    return WIFEXITED(nPcloseResult) ? WEXITSTATUS(nPcloseResult) : -1;
}

bool CallingThreadRunsAtIdlePriority() {
    int policy = 0;
    sched_param sp{};
    pthread_getschedparam(pthread_self(), &policy, &sp);
    // 19 is the weakest niceness Linux has.
    return policy == SCHED_IDLE || getpriority(PRIO_PROCESS, 0) == 19;
}

bool LibraryIsLoaded(const std::string& path) {
    // RTLD_NOLOAD finds the library without loading it, but a hit adds a reference that dlclose
    // must give back.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr)
        return false;
    dlclose(h);
    return true;
}

std::string FullDevicePath() {
    return "/dev/full";
}

bool LinkToFullDevice(const std::string& link) {
    return symlink("/dev/full", link.c_str()) == 0;
}

}  // namespace qh::test

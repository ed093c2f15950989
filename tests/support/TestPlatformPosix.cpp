#include "tests/support/TestPlatform.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qh::test {

std::string MakeScratchDir(const char* pszPrefix) {
    std::string tmpl = std::string("/tmp/") + pszPrefix + "-XXXXXX";
    const char* p = mkdtemp(tmpl.data());
    return p != nullptr ? std::string(p) : std::string();
}

int CommandExitStatus(int nPcloseResult) {
    return WIFEXITED(nPcloseResult) ? WEXITSTATUS(nPcloseResult) : -1;
}

bool CallingThreadRunsAtIdlePriority() {
    int policy = 0;
    sched_param sp{};
    pthread_getschedparam(pthread_self(), &policy, &sp);
    return policy == SCHED_IDLE || getpriority(PRIO_PROCESS, 0) == 19;
}

bool LibraryIsLoaded(const std::string& path) {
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

/*
 * Samples the process's memory and descriptor count, reduces a series of samples to a slope, and
 * delays a chosen block on its way to the next callback. A test arms the stall and follows its
 * progress through the atomics while blocks arrive; the plain fields, such as next and block, must
 * be set before the first block.
 */
#include "tests/reliability/ReliabilitySupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace qh::test {

// Both read /proc without touching the heap: under AddressSanitizer every freed block stays in
// quarantine, and the reading itself would show as a trend.
long ResidentKib() {
    char buf[4096];
    const int fd = open("/proc/self/status", O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0)
        return -1;
    buf[n] = '\0';
    const char* at = std::strstr(buf, "VmRSS:");
    // strtol skips the padding after the label and stops at the unit.
    return at != nullptr ? std::strtol(at + 6, nullptr, 10) : -1;
}

int OpenDescriptors() {
    const int fd = open("/proc/self/fd", O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    alignas(8) char buf[8192];
    int count = 0;
    for (long n; (n = syscall(SYS_getdents64, fd, buf, sizeof(buf))) > 0;) {
        for (long at = 0; at < n;) {
            const auto* e = reinterpret_cast<const dirent64*>(buf + at);
            if (e->d_name[0] != '.')
                ++count;
            // Entries vary in length, so each one's own d_reclen leads to the next.
            at += e->d_reclen;
        }
    }
    close(fd);
    return count - 1;  // the listing's own descriptor
}

// Extra values in the longer vector are ignored; fewer than two points give a zero line. For x =
// 0, 1, 2 and y = 1, 3, 5, sxy = 4 and sxx = 2, so the slope is 2 and the intercept 1.
LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const std::size_t n = x.size() < y.size() ? x.size() : y.size();
    LineFit fit;
    if (n < 2)
        return fit;
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    // With all x equal there is no slope to find: the line is flat at the mean of y.
    fit.slope = sxx > 0 ? sxy / sxx : 0.0;
    fit.intercept = my - fit.slope * mx;
    return fit;
}

void CStallingCallback::OnBlock(void* user, int* pFrames) {
    auto* s = static_cast<CStallingCallback*>(user);
    const int b = s->blocks.load();
    if (s->firstLoudBlock.load() < 0 && s->block != nullptr) {
        for (int i = 0; i < s->blockFrames; ++i) {
            if (std::fabs(s->block[2 * i]) > s->loudLevel) {
                s->firstLoudBlock.store(b);
                break;
            }
        }
    }
    // At or after: a block that passed before the test set it does not make the stall go missing.
    int at = s->stallAtBlock.load();
    // The exchange disarms the stall so it happens once; if the test has just set another block,
    // it fails and that request stays armed.
    if (at >= 0 && b >= at && s->stallAtBlock.compare_exchange_strong(at, -1)) {
        s->stalledAt.store(b);
        std::this_thread::sleep_for(std::chrono::milliseconds(s->stallMs.load()));
    }
    s->next(s->nextUser, pFrames);
    // Counted only after next returns, so a waiter that sees b + 1 knows block b has been passed
    // on.
    s->blocks.store(b + 1);
}

}  // namespace qh::test

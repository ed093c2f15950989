// What the reliability tests of the recording core share: the process's own accounting
// (resident memory, open file descriptors) with a fitted trend, and a block callback that can be
// held up on purpose.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/WaveIn.h"

namespace qh::test {

// Resident set size of this process in KiB (VmRSS), or -1.
long ResidentKib();
// Open file descriptors of this process.
int OpenDescriptors();

// The least-squares line through (x, y).
struct LineFit {
    double slope = 0.0;
    double intercept = 0.0;
};
LineFit FitLine(const std::vector<double>& x, const std::vector<double>& y);

// A block callback that passes each block on to another one, after holding up chosen blocks
// for a chosen time: a stall in the write path as a slow disk would cause.
struct CStallingCallback {
    static void OnBlock(void* user, int* pFrames);

    BlockCallback next = nullptr;
    void* nextUser = nullptr;
    const float* block = nullptr;  // the float block, to watch its level
    int blockFrames = 0;
    std::atomic<int> blocks{0};           // blocks seen so far
    std::atomic<int> stallAtBlock{-1};    // the first block at or after it is held up, once
    std::atomic<int> stalledAt{-1};       // the block that was
    std::atomic<int> stallMs{0};          // for this long
    std::atomic<int> firstLoudBlock{-1};  // the first block whose left peak passed loudLevel
    float loudLevel = 0.25f;
};

}  // namespace qh::test

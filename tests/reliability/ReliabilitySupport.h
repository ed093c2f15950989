// What the reliability tests share: the process's own accounting (resident memory, open file
// descriptors) with a fitted trend, a streaming check of the counting signal across files, the
// real readers (sox, ffprobe, Python's wave) with their complaints, and a block callback that
// can be held up on purpose.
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

// Checks the recorder's rendering of the simulated 16-bit counting signal, fed in pieces: every
// frame must be the next one, from frame 0 on.
class CCountingCheck {
public:
    CCountingCheck();
    // False at the first frame that is not the expected one; why then names it.
    bool Feed(const std::int16_t* pcm, std::size_t frames, std::string* why);
    std::uint64_t Frames() const { return m_next; }
    // A reading buffer that lives as long as the check, so reading many files allocates nothing.
    std::int16_t* Buffer() { return m_buffer.data(); }
    std::size_t BufferFrames() const { return kBufferFrames; }

private:
    static constexpr std::size_t kBufferFrames = 16384;
    std::vector<std::int16_t> m_left, m_right;  // one period of 65536 frames
    std::vector<std::int16_t> m_buffer;
    std::uint64_t m_next = 0;
};

// Reads one finished WAV file of 16-bit stereo in pieces: the header's sizes must agree with
// the file's length, and the data is fed to check. *frames gets the frames it holds.
bool CheckWavFile(const char* path, CCountingCheck& check, std::uint64_t* frames, std::string* why);
inline bool CheckWavFile(const std::string& path, CCountingCheck& check, std::uint64_t* frames,
                         std::string* why) {
    return CheckWavFile(path.c_str(), check, frames, why);
}

// What a reader made of a file.
struct ReaderView {
    std::string frames;    // the frame count it reports (its standard output)
    std::string warnings;  // everything it said on its error output
    int status = -1;
};
// sox (header and a full decode), ffprobe (at warning level) and Python's wave (with warnings
// as errors), each asked for the frame count of path.
ReaderView SoxView(const std::string& path);
ReaderView FfprobeView(const std::string& path);
ReaderView PythonWaveView(const std::string& path);
// Empty when all three read the file without a word and report exactly frames; otherwise what
// went wrong.
std::string ReadersDisagree(const std::string& path, std::uint64_t frames);

// A block callback that passes each block on to another one, after holding up chosen blocks
// for a chosen time: a stall in the write path as a slow disk would cause.
struct CStallingCallback {
    static void OnBlock(void* user, int* pFrames);

    BlockCallback next = nullptr;
    void* nextUser = nullptr;
    const float* block = nullptr;  // the float block, to watch its level
    int blockFrames = 0;
    std::atomic<int> blocks{0};           // blocks seen so far
    std::atomic<int> stallAtBlock{-1};    // the block that is held up
    std::atomic<int> stallMs{0};          // for this long
    std::atomic<int> firstLoudBlock{-1};  // the first block whose left peak passed loudLevel
    float loudLevel = 0.25f;
};

}  // namespace qh::test

// Helpers for capture tests through a real sound server: a private server of the test's own (so
// tests running side by side, and tests that kill the server, hear only their own sound), a
// tone played into its null sink, and a collector of captured blocks.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace qh::test {

// A sound server of the stack the tests run on (PulseAudio, or PipeWire with pipewire-pulse; see
// SoundStack()), set up like the test command's: null sink "rec" (44100 Hz, stereo) whose
// monitor is the default source. While it runs, PULSE_SERVER points this process (and the
// children it starts) at it.
class CPrivatePulse {
public:
    CPrivatePulse() = default;
    ~CPrivatePulse();
    CPrivatePulse(const CPrivatePulse&) = delete;
    CPrivatePulse& operator=(const CPrivatePulse&) = delete;

    bool Start(std::string* why);
    // A new server on the same runtime folder and socket, after the old one was killed (or,
    // if it still runs, kills it first): clients find it where they found the first.
    bool Restart(std::string* why);
    // To every process of the server (PipeWire's three, the one clients talk to first):
    // SIGKILL, SIGSTOP, SIGCONT.
    void Signal(int sig);
    void Stop();
    const std::string& Dir() const { return m_dir; }

private:
    bool Launch(std::string* why);

    std::string m_dir;
    std::string m_oldServer;
    bool m_hadServer = false;
    pid_t m_pid = -1;                // tests/support/sound-server, the server's parent
    std::vector<pid_t> m_serverPids;  // what it started
};

// Plays a stereo sine (or the counting signal) into the sink "rec" of the current server, as a
// child process (with a short latency on PulseAudio, a longer one on PipeWire; see Start).
class CTonePlayer {
public:
    ~CTonePlayer() { Stop(); }
    // Writes a WAV of the tone into dir and starts paplay on it.
    bool Start(const std::string& dir, double frequency, double amplitude, int seconds,
               std::string* why);
    // The counting signal instead (16-bit, frame k: left = k, right = ~k), with a deep client
    // buffer so that a busy machine does not break the count with an underrun.
    bool StartCounting(const std::string& dir, int seconds, std::string* why);
    void Stop();

private:
    pid_t m_pid = -1;
};

// Keeps every captured block and the time it arrived; space is reserved up front.
struct CBlockLog {
    explicit CBlockLog(int frames, int maxBlocks);

    static void OnBlock(void* user, int* pFrames);
    static void OnDeviceLost(void* user);

    // Waits until n blocks were captured; false on timeout.
    bool WaitForBlocks(std::size_t n, std::chrono::milliseconds timeout);
    bool WaitForLoss(std::chrono::milliseconds timeout);
    std::size_t Blocks();

    // The first block from `from` on whose left peak exceeds level, or -1.
    int FirstBlockAbove(float level, std::size_t from = 0);
    float Peak(std::size_t first, std::size_t count, int channel);
    double Rms(std::size_t first, std::size_t count, int channel);
    // From the positive-going zero crossings of a channel over the blocks.
    double Frequency(std::size_t first, std::size_t count, int channel, int rate);
    // Seconds between the arrival of two blocks.
    double SecondsBetween(std::size_t a, std::size_t b);
    // The longest wait between two neighbouring blocks of a run.
    double LongestGap(std::size_t first, std::size_t count);

    const int frames;
    std::vector<float> block;  // the float block the capture device fills
    std::atomic<int> stallAtBlock{-1};
    std::atomic<int> stallMs{0};
    std::atomic<int> lostNotices{0};
    std::atomic<int> blocksAfterLoss{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<float> m_samples;
    std::vector<std::chrono::steady_clock::time_point> m_times;
    std::size_t m_maxBlocks;
};

}  // namespace qh::test

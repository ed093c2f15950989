// quaverhound-capture-check: lists the capture devices, captures a few seconds from one of them
// through the capture device class and prints the peak level of every second, so a user can see
// that sound arrives before the recorder window exists.
//   quaverhound-capture-check [--device N] [--seconds S]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "capture/AlsaWaveIn.h"
#include "capture/WaveIn.h"

using qh::CWaveIn;

namespace {

// A frame is one left and one right sample, so a second is 44100 frames and a full block is 2048
// frames, or 4096 floats.
constexpr int kRate = 44100;
constexpr int kFrames = 2048;
constexpr int kMaxSeconds = 600;

struct SecondPeaks {
    float left;
    float right;
};

// Written by the capture thread, read by the main thread once published through m_nSeconds.
struct Meter {
    // A slot is filled before nSeconds moves past it and is not written again, so the main thread
    // may read slots below the count without a lock.
    SecondPeaks seconds[kMaxSeconds];
    std::atomic<int> nSeconds{0};
    // Running peaks and frame count of the unfinished second; only the callback touches them, so
    // they need not be atomic.
    float left = 0.0f;
    float right = 0.0f;
    int frames = 0;
    std::atomic<bool> lost{false};
    float* block = nullptr;
};

void OnBlock(void* user, int* pFrames) {
    auto* m = static_cast<Meter*>(user);
    const int n = *pFrames;
    for (int i = 0; i < n; ++i) {
        m->left = std::max(m->left, std::fabs(m->block[2 * i]));
        m->right = std::max(m->right, std::fabs(m->block[2 * i + 1]));
        // Seconds are counted in frames, not by the clock, and may end inside a block: after 21
        // full blocks (43008 frames) the next one completes the second at its 1092nd frame, and
        // its other 956 count towards the following second.
        if (++m->frames == kRate) {
            const int k = m->nSeconds.load();
            // Once the table is full, later seconds are measured but dropped rather than written
            // past its end.
            if (k < kMaxSeconds) {
                m->seconds[k] = {m->left, m->right};
                m->nSeconds.store(k + 1);
            }
            m->left = m->right = 0.0f;
            m->frames = 0;
        }
    }
}

void OnDeviceLost(void* user) {
    static_cast<Meter*>(user)->lost = true;
}

void PrintLevel(const char* label, float peak) {
    // The logarithm of zero is not finite, so digital silence gets its own text; a peak of 0.5
    // prints as -6.0.
    if (peak > 0.0f)
        std::printf("%s %6.1f dBFS", label, 20.0 * std::log10(peak));
    else
        std::printf("%s   -inf dBFS", label);
}

int Usage() {
    std::fprintf(stderr, "usage: quaverhound-capture-check [--device N] [--seconds S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int device = 0;
    int seconds = 5;
    for (int i = 1; i < argc; ++i) {
        // An option given last, without its value, fails the i + 1 test and ends in the usage
        // text.
        if (std::strcmp(argv[i], "--device") == 0 && i + 1 < argc)
            device = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else
            return Usage();
    }
    // The upper limit keeps every index the print loop uses inside Meter::seconds.
    if (device < 0 || seconds < 1 || seconds > kMaxSeconds)
        return Usage();

    qh::CAlsaWaveInDriver driver;
    CWaveIn waveIn(driver);
    const int nDevs = waveIn.GetNumDevs();
    std::printf("Capture devices:\n");
    for (int i = 0; i < nDevs; ++i)
        std::printf("  %d: %s\n", i, waveIn.GetDeviceName(i));

    static float block[kFrames * 2];
    static Meter meter;
    meter.block = block;
    // The meter has its block pointer before it is registered, because OnBlock reads samples
    // through it.
    waveIn.SetCallback(&OnBlock, &meter);
    waveIn.SetErrorCallback(&OnDeviceLost, &meter);
    waveIn.SetFormat(kRate, 16, block, kFrames);
    const char* name = device < nDevs ? waveIn.GetDeviceName(device) : "?";
    if (waveIn.Open(device) != 0) {
        std::printf("Unable to open driver in\ndevice %d (%s)\n", device, name);
        return 1;
    }
    if (waveIn.Start() != 0) {
        std::printf("Unable to start driver in\ndevice %d (%s)\n", device, name);
        waveIn.Close();
        return 1;
    }
    std::printf("Capturing %d s from device %d (%s), 44100 Hz, 16 bits, 2 channels\n", seconds,
                device, name);
    std::fflush(stdout);

    // The first block may take a moment while a sound server sets up its stream.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 5);
    int printed = 0;
    while (printed < seconds && !meter.lost && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // One wake-up prints all seconds finished since the last; the second condition stops at
        // the number asked for if capture has run ahead.
        for (const int n = meter.nSeconds.load(); printed < n && printed < seconds; ++printed) {
            std::printf("second %d:", printed + 1);
            PrintLevel("  left", meter.seconds[printed].left);
            PrintLevel("  right", meter.seconds[printed].right);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    const unsigned long long lost = waveIn.GetLostFrames();
    waveIn.Stop();
    waveIn.Close();
    std::printf("Lost frames: %llu\n", lost);
    // A lost device means exit code 1 even when all the seconds were printed.
    if (meter.lost) {
        std::printf("The capture device was lost\n");
        return 1;
    }
    if (printed < seconds) {
        std::printf("The capture device delivered %d of %d seconds\n", printed, seconds);
        return 1;
    }
    return 0;
}

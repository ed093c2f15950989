// capture_wakeups: captures from a backend for a while and prints, per thread of the process,
// how often it woke (voluntary context switches, from /proc/self/task), so capture's own cost
// in wake-ups can be compared between backends and servers, and the process's CPU time (capture's
// own: the main thread only sleeps). --source picks the input by the driver's lasting name,
// --also records a second one with it (--split side by side, else mixed).
//   capture_wakeups [--backend pulse|alsa] [--device N | --source NAME] [--also NAME [--split]]
//                   [--seconds S] [--settle S]
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <ctime>

#include "capture/AlsaWaveIn.h"
#include "capture/PulseWaveIn.h"
#include "capture/TwoInputDriver.h"
#include "capture/WaveIn.h"

using qh::CWaveIn;

namespace {

// The switch count is a running total since the thread began, so a rate needs two snapshots.
struct ThreadCount {
    std::string name;
    long switches = 0;
};

// Takes a snapshot keyed by thread id. A thread that ends between the listing and the opening of
// its status file leaves an entry with no name and a count of 0; if the folder cannot be opened,
// the map is empty.
std::map<int, ThreadCount> ReadThreads() {
    std::map<int, ThreadCount> out;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr)
        return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const int tid = std::atoi(e->d_name);
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/status");
        std::string line;
        ThreadCount t;
        while (std::getline(f, line)) {
            // Both tests match at the start of the line, which keeps nonvoluntary_ctxt_switches
            // out. The offsets 5 and 24 are the lengths of the two labels, colon included.
            if (line.rfind("Name:", 0) == 0)
                t.name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                t.switches = std::atol(line.c_str() + 24);
        }
        out[tid] = t;
    }
    closedir(d);
    return out;
}

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Counted in the capture callback and read by the main thread, hence atomic.
std::atomic<long> g_blocks{0};
void OnBlock(void*, int*) { ++g_blocks; }

}  // namespace

int main(int argc, char** argv) {
    std::string backend = "pulse";
    int device = 0;
    double seconds = 10, settle = 2;
    std::string source, also;
    bool split = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--split")) {
            split = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (!std::strcmp(argv[i], "--source"))
            source = argv[i + 1];
        else if (!std::strcmp(argv[i], "--also"))
            also = argv[i + 1];
        else if (!std::strcmp(argv[i], "--backend"))
            backend = argv[i + 1];
        else if (!std::strcmp(argv[i], "--device"))
            device = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--settle"))
            settle = std::atof(argv[i + 1]);
        ++i;
    }
    std::unique_ptr<CWaveInDriver> driver;
    if (backend == "alsa")
        driver = std::make_unique<qh::CAlsaWaveInDriver>();
    else
        driver = std::make_unique<qh::CPulseWaveInDriver>();
    std::vector<float> block(2 * 2048);
    qh::CTwoInputDriver inputs(*driver);
    CWaveIn waveIn(inputs);
    if (!source.empty())
        device = waveIn.FindDevice(source.c_str());
    if (!also.empty()) {
        const int second = waveIn.FindDevice(also.c_str());
        if (second < 0) {
            std::fprintf(stderr, "capture_wakeups: no input %s\n", also.c_str());
            return 1;
        }
        inputs.SetSecondInput(second, split ? qh::TwoInputMode::Split : qh::TwoInputMode::Mix);
    }
    waveIn.SetCallback(&OnBlock, nullptr);
    waveIn.SetFormat(44100, 16, block.data(), 2048);
    if (waveIn.Open(device) != 0 || waveIn.Start() != 0) {
        std::fprintf(stderr, "capture_wakeups: cannot open device %d (%s)\n", device, backend.c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    const auto before = ReadThreads();
    const long blocks0 = g_blocks;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const auto after = ReadThreads();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const long blocks = g_blocks - blocks0;
    const double cpu = CpuSeconds() - cpu0;
    waveIn.Stop();
    waveIn.Close();

    const int self = static_cast<int>(gettid());
    double capture = 0;
    std::printf("backend %s, %.1f s, %.2f blocks/s\n", backend.c_str(), elapsed, blocks / elapsed);
    for (const auto& [tid, t] : after) {
        const auto b = before.find(tid);
        const long n = t.switches - (b != before.end() ? b->second.switches : 0);
        const double rate = n / elapsed;
        // The main thread only sleeps here; every other thread is capture's.
        if (tid != self)
            capture += rate;
        std::printf("  thread %-16s %8.2f wake-ups/s%s\n", t.name.c_str(), rate,
                    tid == self ? " (this probe's main thread)" : "");
    }
    std::printf("capture wake-ups/s: %.2f\n", capture);
    std::printf("capture CPU s/min: %.4f\n", cpu * 60.0 / elapsed);
    return 0;
}

// What an armed hands-free recorder costs per block against the plain meter in the same run:
// ProcessBlock with nothing recorded and nothing kept (the meter alone), with a second kept
// (what "Start on sound" keeps between takes), and armed on sound over a signal below the
// level, so that every sample is looked at and no take starts. The armed case also counts the
// writer thread's wake-ups (its voluntary context switches) per second of sound: it should
// sleep until a take starts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/record/RecordBenchSupport.h"
#include "platform/FileSystem.h"

using qh::CNoWaveInDevices;
using qh::CRecorderState;
using qh::bench::kFrames;

namespace {

// Voluntary context switches of our thread named qh-writer, or -1 when there is none.
long WriterWakeUps() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "qh-writer")
            continue;
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

enum class EMode { Meter, Keeping, Armed };

void Run(benchmark::State& state, EMode mode) {
    CNoWaveInDevices driver;
    qh::bench::CBenchRecorder rec(driver);
    if (mode != EMode::Meter)
        rec.m_takeSettings.bStartOnSound = true;
    rec.InitState();
    rec.PrepareCapture();
    std::vector<float> signal(2 * kFrames);
    qh::bench::FillSignal(signal.data(), 0);
    for (float& v : signal)
        v *= 0.01f;  // about -50 dBFS: below the level of -30
    const std::string path = "/tmp/qh-bench-armed";
    if (mode == EMode::Armed)
        rec.StartRecording(path.c_str());
    int frames = kFrames;
    const long wakeUps = mode == EMode::Armed ? WriterWakeUps() : 0;
    for (auto _ : state) {
        std::memcpy(rec.m_pfBlock, signal.data(), signal.size() * sizeof(float));
        CRecorderState::ProcessBlock(&rec, &frames);
    }
    if (mode == EMode::Armed) {
        state.counters["files"] = qh::platform::PathExists((path + ".wav").c_str()) ? 1 : 0;
        const double seconds = static_cast<double>(state.iterations()) * kFrames / 44100.0;
        state.counters["writer_wakeups_per_s"] =
            seconds > 0 ? static_cast<double>(WriterWakeUps() - wakeUps) / seconds : 0.0;
        rec.StopRecording();
    }
}

void BM_MeterAlone(benchmark::State& state) {
    Run(state, EMode::Meter);
}
void BM_MeterKeepingASecond(benchmark::State& state) {
    Run(state, EMode::Keeping);
}
void BM_ArmedOnSound(benchmark::State& state) {
    Run(state, EMode::Armed);
}
BENCHMARK(BM_MeterAlone);
BENCHMARK(BM_MeterKeepingASecond);
BENCHMARK(BM_ArmedOnSound);

}  // namespace

BENCHMARK_MAIN();

// Cost of the recording path per 2048-frame block: ProcessBlock while recording WAV, and the
// MP3 path (bridge + lame_enc.so) beside libmp3lame called directly on the same PCM.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/record/RecordBenchSupport.h"

using qh::CMp3Encoder;
using qh::CRecorderState;

using qh::CNoWaveInDevices;

namespace {

using qh::bench::kFrames;

std::string ScratchFile(const char* name) {
    return std::string("/tmp/qh-bench-") + name;
}

// The path goes to StartRecording without an extension; the file to delete at the end is that path
// plus ".wav".
void BM_ProcessBlockWav(benchmark::State& state) {
    CNoWaveInDevices driver;
    qh::bench::CBenchRecorder rec(driver);
    rec.InitState();
    std::vector<float> signal(2 * kFrames);
    qh::bench::FillSignal(signal.data(), 0);
    const std::string path = ScratchFile("block");
    rec.StartRecording(path.c_str());
    int frames = kFrames;
    int inFile = 0;
    for (auto _ : state) {
        // Refilling the recorder's block is part of the timed loop, so each iteration's figure
        // includes copying 4096 floats (16 KB).
        std::memcpy(rec.m_pfBlock, signal.data(), signal.size() * sizeof(float));
        CRecorderState::ProcessBlock(&rec, &frames);
        // 2000 blocks are about 93 s of sound. The restart reuses the same path, which works
        // unattended because CBenchRecorder answers yes to overwriting.
        if (++inFile == 2000) {  // keep the scratch file small
            state.PauseTiming();
            rec.StopRecording();
            rec.StartRecording(path.c_str());
            inFile = 0;
            state.ResumeTiming();
        }
    }
    rec.StopRecording();
    std::remove((path + ".wav").c_str());
}
BENCHMARK(BM_ProcessBlockWav);

void BM_Mp3Bridge(benchmark::State& state) {
    // Made before the loop so that generating the signal is not timed. The 64 blocks, about 3 s,
    // are cycled: iteration 64 takes block 0 again.
    qh::bench::Material m(64);
    CMp3Encoder enc;
    if (enc.Load() != 0 || enc.Init(44100, 128, 2) != 0) {
        state.SkipWithError("lame_enc.so not usable");
        return;
    }
    const std::string path = ScratchFile("bridge.mp3");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::size_t n = 0;
    for (auto _ : state)
        enc.Encode(f, m.floats[n++ % m.floats.size()].data(), kFrames);
    // Finish takes the open file, so it must come before fclose; being after the loop, its cost is
    // not counted.
    enc.Finish(f);
    std::fclose(f);
    enc.EndStream(nullptr);
    std::remove(path.c_str());
}
BENCHMARK(BM_Mp3Bridge);

// Uses the same 64 blocks and bitrate as BM_Mp3Bridge, but takes PCM that Material has already
// converted, so this timing contains no float to 16-bit conversion.
void BM_Mp3Direct(benchmark::State& state) {
    qh::bench::Material m(64);
    qh::bench::CDirectLame lame(128);
    const std::string path = ScratchFile("direct.mp3");
    FILE* f = std::fopen(path.c_str(), "wb");
    std::size_t n = 0;
    for (auto _ : state)
        lame.EncodeDirect(f, m.pcm[n++ % m.pcm.size()].data());
    // Writes out what LAME still holds back, outside the timed loop.
    lame.Flush(f);
    std::fclose(f);
    std::remove(path.c_str());
}
BENCHMARK(BM_Mp3Direct);

}  // namespace

BENCHMARK_MAIN();

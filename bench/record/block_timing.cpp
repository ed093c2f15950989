// block_timing: one block's processing including its write, timed call by call while blocks
// arrive at the real capture rate (one 2048-frame block every 46.4 ms), so the file system sees
// the same trickle of writes as in a real recording rather than a burst.
//   block_timing wav|mp3 BLOCKS FILE
// Prints: blocks, worst, p99 and median in milliseconds, and the worst as a share of the period.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/record/RecordBenchSupport.h"

using qh::CRecorderState;

using qh::CNoWaveInDevices;

using qh::bench::kFrames;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: block_timing wav|mp3 BLOCKS FILE\n");
        return 2;
    }
    const bool mp3 = std::strcmp(argv[1], "mp3") == 0;
    const int blocks = std::atoi(argv[2]);
    if (blocks < 1)
        return 2;
    CNoWaveInDevices driver;
    qh::bench::CBenchRecorder rec(driver);
    if (!rec.InitState())
        return 1;
    if (mp3 && (rec.m_encoder.Load() != 0 || rec.m_encoder.Init(44100, 128, 2) != 0)) {
        std::fprintf(stderr, "block_timing: the MP3 encoder is not available\n");
        return 1;
    }
    const qh::SRecordingFormat& format =
        qh::kRecordingFormats[mp3 ? qh::kFormatMp3 : qh::kFormatWav];
    rec.m_pFormat.store(&format);
    if (rec.StartRecording(argv[3]) != CRecorderState::StartResult::Started)
        return 1;
    if (rec.m_pFormat.load() != &format) {
        std::fprintf(stderr, "block_timing: the MP3 encoder is not available\n");
        return 1;
    }

    // Distinct material per block (a repeated block would flatter the encoder), made up front.
    constexpr int kDistinct = 64;
    std::vector<std::vector<float>> signal(kDistinct, std::vector<float>(2 * kFrames));
    for (int n = 0; n < kDistinct; ++n)
        qh::bench::FillSignal(signal[n].data(), n);

    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::nanoseconds(1'000'000'000LL * kFrames / 44100);
    std::vector<double> ms(blocks);
    const auto start = Clock::now();
    for (int n = 0; n < blocks; ++n) {
        std::this_thread::sleep_until(start + n * period);
        std::memcpy(rec.m_pfBlock, signal[n % kDistinct].data(), 2 * kFrames * sizeof(float));
        int frames = kFrames;
        const auto t0 = Clock::now();
        CRecorderState::ProcessBlock(&rec, &frames);
        const auto t1 = Clock::now();
        ms[n] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    }
    const std::int64_t kept = rec.StopRecording();
    if (kept != std::int64_t(blocks) * kFrames) {
        std::fprintf(stderr, "block_timing: %lld frames kept of %lld\n", (long long)kept,
                     (long long)blocks * kFrames);
        return 1;
    }
    std::sort(ms.begin(), ms.end());
    const double periodMs = std::chrono::duration<double, std::milli>(period).count();
    const double p99 = ms[std::min<std::size_t>(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%d %.4f %.4f %.4f %.5f\n", blocks, ms.back(), p99, ms[ms.size() / 2],
                ms.back() / periodMs);
    return 0;
}

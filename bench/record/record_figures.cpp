// record_figures: fixed workloads for bench/record-figures.sh, which runs them under callgrind
// (instructions), strace (write calls) or on their own (time ratio).
//   record_figures wav BLOCKS FILE          ProcessBlock with WAV recording
//   record_figures mp3-bridge BLOCKS FILE   the bridge and lame_enc.so, 128 kbit/s
//   record_figures mp3-direct BLOCKS FILE   libmp3lame called directly, same settings
//   record_figures mp3-time BLOCKS FILE     both, alternating; prints the time ratio
//   record_figures flac-raw BLOCKS FILE     the test signal as raw 16-bit PCM, for flac -5
//   record_figures flac-writer RAW FILE     that PCM through the FLAC row's writer (level 5)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/record/RecordBenchSupport.h"

using qh::CMp3Encoder;
using qh::CRecorderState;

using qh::CNoWaveInDevices;

using qh::bench::kFrames;

namespace {

int RunWav(int blocks, const char* path) {
    CNoWaveInDevices driver;
    qh::bench::CBenchRecorder rec(driver);
    if (!rec.InitState())
        return 1;
    // Blocks come as fast as the loop makes them, and no device paces them: bench/record-figures.sh
    // feeds fewer than the writer's queue holds, so none is lost to a full queue and every one
    // is written (the run fails otherwise).
    std::vector<float> signal(2 * kFrames);
    qh::bench::FillSignal(signal.data(), 0);
    if (rec.StartRecording(path) != CRecorderState::StartResult::Started)
        return 1;
    int frames = kFrames;
    for (int n = 0; n < blocks; ++n) {
        std::memcpy(rec.m_pfBlock, signal.data(), signal.size() * sizeof(float));
        CRecorderState::ProcessBlock(&rec, &frames);
    }
    return rec.StopRecording() == blocks * kFrames ? 0 : 1;
}

// One block through the bridge; a function of its own so callgrind can count just this.
__attribute__((noinline)) int EncodeViaBridge(CMp3Encoder& enc, FILE* f, const float* block) {
    return enc.Encode(f, block, kFrames);
}

// Encodes every block of the material through the bridge into path; seconds taken.
double Bridge(const qh::bench::Material& m, const char* path) {
    CMp3Encoder enc;
    if (enc.Load() != 0 || enc.Init(44100, 128, 2) != 0)
        return -1;
    FILE* f = std::fopen(path, "wb");
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& block : m.floats)
        EncodeViaBridge(enc, f, block.data());
    const auto t1 = std::chrono::steady_clock::now();
    enc.Finish(f);
    std::fclose(f);
    enc.EndStream(path);
    return std::chrono::duration<double>(t1 - t0).count();
}

double Direct(qh::bench::Material& m, const char* path) {
    qh::bench::CDirectLame lame(128);
    FILE* f = std::fopen(path, "wb");
    const auto t0 = std::chrono::steady_clock::now();
    for (auto& block : m.pcm)
        lame.EncodeDirect(f, block.data());
    const auto t1 = std::chrono::steady_clock::now();
    lame.Flush(f);
    std::fclose(f);
    return std::chrono::duration<double>(t1 - t0).count();
}

int WriteRaw(int blocks, const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return 1;
    std::vector<float> block(2 * kFrames);
    std::vector<short> pcm(2 * kFrames);
    for (int n = 0; n < blocks; ++n) {
        qh::bench::FillSignal(block.data(), n);
        qh::ConvertToPcm16(block.data(), pcm.data(), 2 * kFrames);
        std::fwrite(pcm.data(), sizeof(short), pcm.size(), f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

// The writer as a recording makes it and uses it: block by block, made durable about once a
// second.
int EncodeFlac(const char* raw, const char* path) {
    FILE* in = std::fopen(raw, "rb");
    if (in == nullptr)
        return 1;
    CNoWaveInDevices driver;
    qh::bench::CBenchRecorder rec(driver);
    if (!rec.InitState())
        return 1;
    rec.m_nFlacLevel = 5;
    const std::unique_ptr<qh::IRecordingWriter> made =
        qh::kRecordingFormats[qh::kFormatFlac].MakeWriter(rec);
    qh::IRecordingWriter& writer = *made;
    if (!writer.Open(path))
        return 1;
    std::vector<std::int16_t> pcm(2 * kFrames);
    for (;;) {
        const std::size_t n = std::fread(pcm.data(), 4, kFrames, in);
        if (n == 0)
            break;
        if (!writer.WriteBlock({pcm.data(), static_cast<int>(n)}))
            return 1;
    }
    std::fclose(in);
    return writer.Close() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: record_figures wav|mp3-bridge|mp3-direct|mp3-time|flac-raw BLOCKS FILE\n"
                     "       record_figures flac-writer RAW FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const int blocks = std::atoi(argv[2]);
    const char* path = argv[3];
    if (mode == "wav")
        return RunWav(blocks, path);
    if (mode == "flac-raw")
        return WriteRaw(blocks, path);
    if (mode == "flac-writer")
        return EncodeFlac(argv[2], path);

    qh::bench::Material material(blocks);
    if (mode == "mp3-bridge")
        return Bridge(material, path) < 0 ? 1 : 0;
    if (mode == "mp3-direct")
        return Direct(material, path) < 0 ? 1 : 0;
    if (mode == "mp3-time") {
        double bridge = 1e9, direct = 1e9;
        for (int rep = 0; rep < 7; ++rep) {
            const double b = Bridge(material, path);
            const double d = Direct(material, path);
            if (b < 0)
                return 1;
            if (b < bridge)
                bridge = b;
            if (d < direct)
                direct = d;
        }
        std::printf("%.6f %.6f %.4f\n", bridge, direct, bridge / direct);
        return 0;
    }
    return 2;
}

// Shared by the recording benchmarks: a recorder with no capture device (the benchmark calls
// ProcessBlock itself), a test signal, and libmp3lame driven directly with the settings our
// encoder library uses, as the yardstick for the MP3 path.
#pragma once

#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "capture/NoWaveInDevices.h"
#include "state/RecorderState.h"
#include "record/SampleKernels.h"

namespace qh::bench {

// A recorder that overwrites its scratch files without asking.
class CBenchRecorder : public CRecorderState {
public:
    explicit CBenchRecorder(CWaveInDriver& driver) : CRecorderState(driver, &m_yes) {}

private:
    struct CAlwaysYes : qh::IRecordingEvents {
        bool AskOverwrite(const char*) override { return true; }
    } m_yes;
};

constexpr int kFrames = 2048;

// Music-like material: three tones and some noise, different on each channel, block n of a
// continuous signal.
inline void FillSignal(float* block, int n) {
    unsigned seed = 12345u + static_cast<unsigned>(n) * 7919u;
    for (int i = 0; i < kFrames; ++i) {
        const double t = (n * kFrames + i) / 44100.0;
        seed = seed * 1664525u + 1013904223u;
        const double noise = ((seed >> 8) / 16777216.0 - 0.5) * 0.05;
        block[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 220 * t) +
                                          0.2 * std::sin(2 * M_PI * 1760 * t) + noise);
        block[2 * i + 1] = static_cast<float>(0.3 * std::sin(2 * M_PI * 330 * t) +
                                              0.1 * std::sin(2 * M_PI * 5000 * t) - noise);
    }
}

// libmp3lame called directly: the same stream settings as lame_enc.so's beInitStream gives
// the recorder (44100 Hz, joint stereo, CBR, high quality, no reservoir, original, Info tag).
class CDirectLame {
public:
    explicit CDirectLame(int bitrate) : m_out(kFrames * 5 / 4 + 7200) {
        m_gfp = lame_init();
        lame_set_num_channels(m_gfp, 2);
        lame_set_in_samplerate(m_gfp, 44100);
        lame_set_out_samplerate(m_gfp, 44100);
        lame_set_mode(m_gfp, JOINT_STEREO);
        lame_set_VBR(m_gfp, vbr_off);
        lame_set_brate(m_gfp, bitrate);
        lame_set_original(m_gfp, 1);
        lame_set_disable_reservoir(m_gfp, 1);
        lame_set_quality(m_gfp, 2);
        lame_set_bWriteVbrTag(m_gfp, 1);
        lame_init_params(m_gfp);
    }
    ~CDirectLame() { lame_close(m_gfp); }
    CDirectLame(const CDirectLame&) = delete;
    CDirectLame& operator=(const CDirectLame&) = delete;

    // One block of 16-bit interleaved PCM, encoded and appended to f.
    __attribute__((noinline)) int EncodeDirect(FILE* f, short* pcm) {
        const int n = lame_encode_buffer_interleaved(m_gfp, pcm, kFrames, m_out.data(),
                                                     static_cast<int>(m_out.size()));
        if (n > 0)
            std::fwrite(m_out.data(), 1, static_cast<std::size_t>(n), f);
        return n;
    }
    void Flush(FILE* f) {
        const int n = lame_encode_flush(m_gfp, m_out.data(), static_cast<int>(m_out.size()));
        if (n > 0)
            std::fwrite(m_out.data(), 1, static_cast<std::size_t>(n), f);
    }

private:
    lame_global_flags* m_gfp;
    std::vector<unsigned char> m_out;
};

// The same PCM for both MP3 paths: the float blocks, and their 16-bit conversion.
struct Material {
    explicit Material(int blocks) : floats(blocks), pcm(blocks) {
        for (int n = 0; n < blocks; ++n) {
            floats[n].resize(2 * kFrames);
            pcm[n].resize(2 * kFrames);
            FillSignal(floats[n].data(), n);
            qh::ConvertToPcm16(floats[n].data(), pcm[n].data(), 2 * kFrames);
        }
    }
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<short>> pcm;
};

}  // namespace qh::bench

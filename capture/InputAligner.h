// Two inputs made into one stereo stream, held in step. The first input sets the pace: every
// frame of it goes out once, in order. The second runs on a clock of its own (a USB headset, an
// output's monitor), so it is resampled by a ratio a hair away from 1 that follows the two
// inputs' fill levels: the difference kept steady is the offset between them kept steady. A
// server hands sound over in fragments (180 ms), and a busy machine delivers them late,
// so a fill level read at one moment is off by up to a fragment. Each input's level is
// therefore taken from when its frames arrived: the earliest arrival for its frame count (a
// late one only says the thread was late), carried on at the nominal rate. Our own moment of
// mixing does not enter. When one input is gone the other goes on alone, with silence where
// the gone one was.
//
// Each input is written by one producer thread; Produce is called by one consumer at a time.
// Everything is allocated in the constructor.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capture/FrameRing.h"

struct SpeexResamplerState_;

namespace qh {

enum class TwoInputMode {
    Mix,    // both inputs in both channels, each at half amplitude (-6 dB), so a full-scale
            // pair cannot clip
    Split,  // the first input's mono sum left, the second's right
};

class CInputAligner {
public:
    static constexpr int kFirst = 0;
    static constexpr int kSecond = 1;

    // ringFrames: how much of each input may wait (16-bit stereo frames).
    CInputAligner(unsigned sampleRate, std::size_t ringFrames);
    ~CInputAligner();
    CInputAligner(const CInputAligner&) = delete;
    CInputAligner& operator=(const CInputAligner&) = delete;

    // Before a start, with no producer or consumer running: forgets everything held.
    void Restart(TwoInputMode mode);

    // Producer side: 16-bit stereo frames of one input that arrived at `seconds` (any steady
    // clock, the same for both inputs and Produce). Returns the frames kept (the rest did not
    // fit and is lost).
    std::size_t Push(int input, const std::int16_t* frames, std::size_t count, double seconds);
    // The input will deliver nothing more.
    void SetGone(int input) { m_gone[input].store(true); }
    bool Gone(int input) const { return m_gone[input].load(); }
    // The input that sets the pace now: the first, or the second once the first is gone.
    int Pacer() const { return Gone(kFirst) && !Gone(kSecond) ? kSecond : kFirst; }

    // Consumer side. Frames Produce can give now: while both inputs are there, the first is
    // held back a quarter of a second, so the second's part of the same moment has come.
    std::size_t Ready() const;
    // Writes up to count 16-bit stereo frames of the combined stream; returns how many.
    std::size_t Produce(std::int16_t* out, std::size_t count);
    // Drops what waits in both inputs.
    std::size_t Discard();

    // For tests and figures: the resampling ratio (second input's frames per output frame) and
    // how far the second input's backlog is from where it was held, in frames. Consumer side.
    double Ratio() const { return 1.0 + m_correction; }
    double BacklogError() const { return m_locked ? m_smooth[1] - m_target : 0.0; }
    bool Locked() const { return m_locked; }
    std::size_t HeldFrames() const { return m_hold; }
    // Frames of the second input that were wanted and not there yet (filled with silence).
    std::uint64_t SecondShortfall() const { return m_shortfall; }
    std::uint64_t FirstOverflow() const { return m_overflow[kFirst].load(); }

private:
    static constexpr std::size_t kChunk = 2048;    // frames mixed per step
    static constexpr std::size_t kPending = 8192;  // second-input frames staged for the resampler

    void SecondInto(float* dst, std::size_t frames);  // frames of the second input, in step
    void Stage(std::size_t frames);                   // at least that many staged, if there
    void Unstage(std::size_t frames);                 // the first frames staged are used
    void Steer(std::size_t frames);                   // after each step: the ratio
    void SetRatio(double correction);

    const unsigned m_rate;
    const std::size_t m_hold;  // frames of the first input kept back
    TwoInputMode m_mode = TwoInputMode::Mix;
    CFrameRing m_ring[2];
    std::atomic<bool> m_gone[2];
    std::atomic<std::uint64_t> m_overflow[2];
    // Each input's arrivals (producer side): when its frame 0 would have arrived, judged by
    // the earliest arrival for the frames so far, let rise slowly for a clock that runs slow.
    struct Arrivals {
        bool seen = false;
        double last = 0.0;    // seconds of the last push
        double frames = 0.0;  // pushed so far
        double start = 0.0;
    };
    Arrivals m_arrivals[2];
    std::atomic<double> m_start[2];  // published Arrivals::start
    std::atomic<bool> m_seen[2];
    std::uint64_t m_taken[2] = {0, 0};  // consumer: frames read from each ring

    SpeexResamplerState_* m_resamplers[2] = {nullptr, nullptr};  // one channel, two
    SpeexResamplerState_* m_resampler = nullptr;                 // the mode's
    std::size_t m_channels = 2;              // the second input's, as resampled
    std::vector<std::int16_t> m_firstPcm;    // kChunk frames
    std::vector<std::int16_t> m_secondPcm;   // kPending frames read from the ring
    std::vector<float> m_pending;            // up to kPending frames waiting for the resampler
    std::size_t m_nPending = 0;
    std::vector<float> m_secondOut;          // kChunk frames, in step

    // The ratio's control: the second input's backlog smoothed twice, held at the level it had
    // once the second input had run a while.
    bool m_secondStarted = false;
    bool m_locked = false;
    double m_settleFrames = 0.0;
    double m_warmFrames = 0.0;
    double m_warmSum = 0.0;
    double m_smooth[2] = {0.0, 0.0};
    double m_target = 0.0;
    double m_integral = 0.0;
    double m_correction = 0.0;
    std::uint32_t m_ratioNum = 0;
    std::size_t m_sinceRatio = 0;  // output frames since the ratio last changed
    std::uint64_t m_shortfall = 0;
};

}  // namespace qh

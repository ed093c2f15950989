#include "capture/InputAligner.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qh {

namespace {
// The ratio is within half a per cent of 1, so the filter's quality matters far less than in a
// real rate change: at 1 it is flat to 14 kHz (-0.06 dB) and -0.9 dB at 16 kHz, at a sixth of
// the cost of 3 (which the second input's own stream costs several times over).
constexpr int kQuality = 1;
// Steps of the ratio: 1/65521 is 0.7 frames a second at 44.1 kHz, and the control dithers
// between neighbouring steps. The resampler rescales its phase to a new denominator in 32 bits,
// so the denominator's square must stay below 2^32 (beyond, a change is refused); a prime, so
// it never reduces the fraction to another one.
constexpr std::uint32_t kRatioDen = 65521;
// Clocks of real devices differ by well under this (0.1 % is a bad one).
constexpr double kMaxCorrection = 0.005;
// The difference of the two inputs' levels is measured for this long before it is held, once
// the second input has run a while: a server's first fragments come in a burst.
constexpr double kSettleSeconds = 0.5;
constexpr double kWarmUpSeconds = 1.0;
// Each of the two smoothing stages, and the control: a critically damped loop with a time
// constant of 4 s, which a clock step of 0.1 % moves by under 2 ms.
constexpr double kSmoothSeconds = 0.5;
constexpr double kGain = 0.5;         // per second of backlog error
constexpr double kIntegral = 0.0625;  // per second of error and second of time
constexpr double kRatioEvery = 0.25;  // seconds between changes of the resampler's ratio
// The first input goes out this much later than it comes, while the second is there: the
// second's part of the same moment may come a server's fragment later, and must have come.
constexpr double kHoldSeconds = 0.25;
// How fast the judged start of an input may move later, in seconds per second: beyond any
// clock's error (0.1 % is a bad one), so a slow clock is followed; no faster, since on a
// machine whose arrivals come late the judged start settles the further from the earliest.
constexpr double kStartRise = 0.002;

// Rounded half away from zero, in a form the compiler keeps in vector registers.
std::int16_t ToPcm(float v) {
    v = std::min(std::max(v, -32768.0f), 32767.0f);
    return static_cast<std::int16_t>(static_cast<int>(v + (v < 0.0f ? -0.5f : 0.5f)));
}
// How many frames of the second input are staged for a step of `frames`: what the resampler
// can take at the largest ratio and a little, so what is left over to move down stays small.
std::size_t StageFor(std::size_t frames) {
    return frames + frames / 128 + 16;
}
}  // namespace

CInputAligner::CInputAligner(unsigned sampleRate, std::size_t ringFrames)
    : m_rate(sampleRate),
      m_hold(static_cast<std::size_t>(kHoldSeconds * sampleRate)),
      m_ring{CFrameRing(ringFrames, 4), CFrameRing(ringFrames, 4)},
      m_gone{false, false},
      m_overflow{0, 0},
      m_start{0.0, 0.0},
      m_seen{false, false},
      m_firstPcm(kChunk * 2),
      m_secondPcm(kPending * 2),
      m_pending(kPending * 2),
      m_secondOut(kChunk * 2) {
    // Side by side the second input is one channel (its mono sum) and is resampled as one;
    // mixed it keeps both. One resampler for each, made here, so a start allocates nothing.
    for (unsigned channels = 1; channels <= 2; ++channels) {
        int err = 0;
        m_resamplers[channels - 1] =
            speex_resampler_init(channels, sampleRate, sampleRate, kQuality, &err);
        if (m_resamplers[channels - 1] == nullptr) {
            if (channels == 2)
                speex_resampler_destroy(m_resamplers[0]);
            throw std::bad_alloc();
        }
    }
    Restart(TwoInputMode::Mix);
}

CInputAligner::~CInputAligner() {
    for (SpeexResamplerState_* r : m_resamplers)
        speex_resampler_destroy(r);
}

void CInputAligner::Restart(TwoInputMode mode) {
    m_mode = mode;
    m_channels = mode == TwoInputMode::Split ? 1 : 2;
    m_resampler = m_resamplers[m_channels - 1];
    for (int i = 0; i < 2; ++i) {
        m_ring[i].Discard();
        m_gone[i].store(false);
        m_overflow[i].store(0);
    }
    for (int i = 0; i < 2; ++i) {
        m_arrivals[i] = Arrivals{};
        m_start[i].store(0.0);
        m_seen[i].store(false);
        m_taken[i] = 0;
    }
    m_nPending = 0;
    m_secondStarted = false;
    m_locked = false;
    m_settleFrames = m_warmFrames = m_warmSum = 0.0;
    m_smooth[0] = m_smooth[1] = 0.0;
    m_target = m_integral = 0.0;
    m_shortfall = 0;
    m_ratioNum = 0;
    m_sinceRatio = 0;
    SetRatio(0.0);
    speex_resampler_reset_mem(m_resampler);
    speex_resampler_skip_zeros(m_resampler);
}

std::size_t CInputAligner::Push(int input, const std::int16_t* frames, std::size_t count,
                                double seconds) {
    const std::size_t kept = m_ring[input].Write(frames, count);
    Arrivals& a = m_arrivals[input];
    a.frames += static_cast<double>(count);
    const double start = seconds - a.frames / m_rate;
    a.start = a.seen ? std::min(a.start + kStartRise * (seconds - a.last), start) : start;
    a.seen = true;
    a.last = seconds;
    m_start[input].store(a.start);
    m_seen[input].store(true);
    if (kept < count)
        m_overflow[input] += count - kept;
    return kept;
}



// The first input sets the pace as long as it has anything left; once it is gone and drained,
// the second does, unchanged in rate.
static bool FirstPaces(const CInputAligner& a, const CFrameRing& first) {
    return !a.Gone(CInputAligner::kFirst) || first.Available() > 0 ||
           a.Gone(CInputAligner::kSecond);
}

std::size_t CInputAligner::Ready() const {
    if (FirstPaces(*this, m_ring[kFirst])) {
        const std::size_t held = m_ring[kFirst].Available();
        if (Gone(kSecond) || Gone(kFirst))
            return held;
        return held > m_hold ? held - m_hold : 0;
    }
    return m_ring[kSecond].Available() + m_nPending;
}

std::size_t CInputAligner::Discard() {
    const std::size_t dropped = Ready();
    m_ring[kFirst].Discard();
    m_ring[kSecond].Discard();
    m_nPending = 0;
    return dropped;
}

void CInputAligner::SetRatio(double correction) {
    m_correction = correction;
    const auto num = static_cast<std::uint32_t>(std::lround(kRatioDen * (1.0 + correction)));
    if (num == m_ratioNum)
        return;
    if (speex_resampler_set_rate_frac(m_resampler, num, kRatioDen, m_rate, m_rate) ==
        RESAMPLER_ERR_SUCCESS)
        m_ratioNum = num;
}

// Frames of the second input into the staging buffer, as floats in the resampler's channels.
void CInputAligner::Stage(std::size_t frames) {
    if (m_nPending >= frames)
        return;
    const std::size_t got =
        m_ring[kSecond].Read(m_secondPcm.data(), std::min(frames, kPending) - m_nPending);
    m_taken[kSecond] += got;
    const std::int16_t* from = m_secondPcm.data();
    float* to = m_pending.data() + m_nPending * m_channels;
    if (m_channels == 2) {
        for (std::size_t i = 0; i < got * 2; ++i)
            to[i] = from[i];
    } else {
        for (std::size_t i = 0; i < got; ++i)
            to[i] = 0.5f * (float(from[2 * i]) + float(from[2 * i + 1]));
    }
    m_nPending += got;
}

void CInputAligner::Unstage(std::size_t frames) {
    const std::size_t ch = m_channels;
    std::memmove(m_pending.data(), m_pending.data() + frames * ch,
                 (m_nPending - frames) * ch * sizeof(float));
    m_nPending -= frames;
}

void CInputAligner::SecondInto(float* dst, std::size_t frames) {
    const std::size_t ch = m_channels;
    std::size_t done = 0;
    if (!m_secondStarted) {
        if (m_ring[kSecond].Available() == 0) {
            std::fill(dst, dst + frames * ch, 0.0f);
            return;
        }
        m_secondStarted = true;
    }
    while (done < frames) {
        Stage(StageFor(frames - done));
        spx_uint32_t inLen = static_cast<spx_uint32_t>(m_nPending);
        spx_uint32_t outLen = static_cast<spx_uint32_t>(frames - done);
        if (ch == 2)
            speex_resampler_process_interleaved_float(m_resampler, m_pending.data(), &inLen,
                                                      dst + done * 2, &outLen);
        else
            speex_resampler_process_float(m_resampler, 0, m_pending.data(), &inLen, dst + done,
                                          &outLen);
        if (inLen > 0)
            Unstage(inLen);
        done += outLen;
        if (outLen == 0)
            break;
    }
    if (done < frames) {
        // Not there yet (a stalled server) or gone: silence keeps the take's time.
        std::fill(dst + done * ch, dst + frames * ch, 0.0f);
        if (!Gone(kSecond))
            m_shortfall += frames - done;
    }
}

void CInputAligner::Steer(std::size_t frames) {
    if (!m_secondStarted || Gone(kSecond) || Gone(kFirst) || !m_seen[kFirst].load() ||
        !m_seen[kSecond].load())
        return;
    // Aligned while the second input waits as long as the first: what is held steady is the
    // difference of the two waits, each the frames arrived by a moment (from when its frame 0
    // arrived) less those taken; the moment itself cancels out.
    const double secondTaken = static_cast<double>(m_taken[kSecond] - m_nPending);
    const double firstTaken = static_cast<double>(m_taken[kFirst]);
    const double backlog = (m_start[kFirst].load() - m_start[kSecond].load()) * m_rate -
                           (secondTaken - firstTaken);
    const double dt = static_cast<double>(frames) / m_rate;
    if (!m_locked) {
        m_settleFrames += static_cast<double>(frames);
        if (m_settleFrames < kSettleSeconds * m_rate)
            return;
        m_warmSum += backlog * static_cast<double>(frames);
        m_warmFrames += static_cast<double>(frames);
        if (m_warmFrames >= kWarmUpSeconds * m_rate) {
            m_target = m_warmSum / m_warmFrames;
            m_smooth[0] = m_smooth[1] = m_target;
            m_locked = true;
        }
        return;
    }
    const double alpha = 1.0 - std::exp(-dt / kSmoothSeconds);
    m_smooth[0] += alpha * (backlog - m_smooth[0]);
    m_smooth[1] += alpha * (m_smooth[0] - m_smooth[1]);
    // More of the second input waiting than held: its clock is fast, so take more of it.
    const double error = (m_smooth[1] - m_target) / m_rate;
    m_integral = std::clamp(m_integral + kIntegral * error * dt, -kMaxCorrection, kMaxCorrection);
    m_correction = std::clamp(kGain * error + m_integral, -kMaxCorrection, kMaxCorrection);
    // The resampler builds its filter afresh for every new ratio: a few times a second is
    // close enough for a loop this slow.
    m_sinceRatio += frames;
    if (m_sinceRatio >= kRatioEvery * m_rate) {
        m_sinceRatio = 0;
        SetRatio(m_correction);
    }
}

std::size_t CInputAligner::Produce(std::int16_t* out, std::size_t count) {
    std::size_t total = 0;
    while (total < count) {
        std::size_t n = std::min(kChunk, count - total);
        const bool firstPaces = FirstPaces(*this, m_ring[kFirst]);
        if (firstPaces) {
            n = m_ring[kFirst].Read(m_firstPcm.data(), std::min(n, Ready()));
            m_taken[kFirst] += n;
            if (n == 0)
                break;
            SecondInto(m_secondOut.data(), n);
        } else {
            // The first input is gone: the second goes on at its own pace, as it comes.
            n = std::min(n, m_ring[kSecond].Available() + m_nPending);
            if (n == 0)
                break;
            Stage(n);
            n = std::min(n, m_nPending);
            std::copy(m_pending.begin(), m_pending.begin() + n * m_channels, m_secondOut.begin());
            Unstage(n);
            std::fill(m_firstPcm.begin(), m_firstPcm.begin() + n * 2, std::int16_t{0});
        }
        std::int16_t* o = out + total * 2;
        const std::int16_t* a = m_firstPcm.data();
        const float* b = m_secondOut.data();
        if (m_mode == TwoInputMode::Mix) {
            for (std::size_t i = 0; i < n * 2; ++i)
                o[i] = ToPcm(0.5f * (float(a[i]) + b[i]));
        } else {
            // b is the second input's mono sum already.
            for (std::size_t i = 0; i < n; ++i) {
                o[2 * i] = ToPcm(0.5f * (float(a[2 * i]) + float(a[2 * i + 1])));
                o[2 * i + 1] = ToPcm(b[i]);
            }
        }
        if (firstPaces)
            Steer(n);
        total += n;
    }
    return total;
}

}  // namespace qh

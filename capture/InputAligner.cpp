#include "capture/InputAligner.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace qh {

namespace {
// Cheap enough to run beside the rest of capture; the ratio is within half a per cent of 1, so
// the filter's quality matters far less than in a real rate change.
constexpr int kQuality = 3;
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

std::int16_t ToPcm(float v) {
    const long s = std::lrint(v);
    return static_cast<std::int16_t>(std::clamp<long>(s, -32768, 32767));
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
      m_secondOut(kChunk * 2),
      m_firstOut(kChunk * 2) {
    int err = 0;
    m_resampler = speex_resampler_init(2, sampleRate, sampleRate, kQuality, &err);
    if (m_resampler == nullptr)
        throw std::bad_alloc();
    Restart(TwoInputMode::Mix);
}

CInputAligner::~CInputAligner() {
    speex_resampler_destroy(m_resampler);
}

void CInputAligner::Restart(TwoInputMode mode) {
    m_mode = mode;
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

void CInputAligner::SecondInto(float* dst, std::size_t frames) {
    std::size_t done = 0;
    if (!m_secondStarted) {
        if (m_ring[kSecond].Available() == 0) {
            std::fill(dst, dst + frames * 2, 0.0f);
            return;
        }
        m_secondStarted = true;
    }
    while (done < frames) {
        if (m_nPending < kPending) {
            const std::size_t got =
                m_ring[kSecond].Read(m_secondPcm.data(), kPending - m_nPending);
            m_taken[kSecond] += got;
            float* to = m_pending.data() + m_nPending * 2;
            for (std::size_t i = 0; i < got * 2; ++i)
                to[i] = m_secondPcm[i];
            m_nPending += got;
        }
        spx_uint32_t inLen = static_cast<spx_uint32_t>(m_nPending);
        spx_uint32_t outLen = static_cast<spx_uint32_t>(frames - done);
        speex_resampler_process_interleaved_float(m_resampler, m_pending.data(), &inLen,
                                                  dst + done * 2, &outLen);
        if (inLen > 0) {
            std::memmove(m_pending.data(), m_pending.data() + inLen * 2,
                         (m_nPending - inLen) * 2 * sizeof(float));
            m_nPending -= inLen;
        }
        done += outLen;
        if (outLen == 0)
            break;
    }
    if (done < frames) {
        // Not there yet (a stalled server) or gone: silence keeps the take's time.
        std::fill(dst + done * 2, dst + frames * 2, 0.0f);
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
            for (std::size_t i = 0; i < n * 2; ++i)
                m_firstOut[i] = m_firstPcm[i];
            SecondInto(m_secondOut.data(), n);
        } else {
            // The first input is gone: the second goes on at its own pace, as it comes.
            n = std::min(n, m_ring[kSecond].Available() + m_nPending);
            if (n == 0)
                break;
            const std::size_t staged = std::min(n, m_nPending);
            std::copy(m_pending.begin(), m_pending.begin() + staged * 2, m_secondOut.begin());
            std::memmove(m_pending.data(), m_pending.data() + staged * 2,
                         (m_nPending - staged) * 2 * sizeof(float));
            m_nPending -= staged;
            const std::size_t got = m_ring[kSecond].Read(m_secondPcm.data(), n - staged);
            m_taken[kSecond] += got;
            for (std::size_t i = 0; i < got * 2; ++i)
                m_secondOut[staged * 2 + i] = m_secondPcm[i];
            n = staged + got;
            std::fill(m_firstOut.begin(), m_firstOut.begin() + n * 2, 0.0f);
        }
        std::int16_t* o = out + total * 2;
        const float* a = m_firstOut.data();
        const float* b = m_secondOut.data();
        if (m_mode == TwoInputMode::Mix) {
            for (std::size_t i = 0; i < n * 2; ++i)
                o[i] = ToPcm(0.5f * (a[i] + b[i]));
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                o[2 * i] = ToPcm(0.5f * (a[2 * i] + a[2 * i + 1]));
                o[2 * i + 1] = ToPcm(0.5f * (b[2 * i] + b[2 * i + 1]));
            }
        }
        if (firstPaces)
            Steer(n);
        total += n;
    }
    return total;
}

}  // namespace qh

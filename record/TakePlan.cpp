/*
 * Turns a stream of stereo blocks into the frames where recorded files start, split and end. Arm
 * sets what to wait for, or starts a take by hand; Feed then moves the state along block by block,
 * and Disarm closes a take still running. The state carries over between calls, so a release can
 * begin in one block and run out in a later one. Blocks must therefore come in stream order, with
 * frame numbers that go on from the last block.
 */
#include "record/TakePlan.h"

#include <algorithm>

namespace qh::takes {

namespace {

// Compared as int, since the magnitude of -32768 does not fit 16 bits. A sample equal to the
// threshold is not loud.
inline bool Loud(std::int16_t s, int nThreshold) {
    const int v = s;
    return v > nThreshold || -v > nThreshold;
}

}  // namespace

int FirstLoudFrame(const std::int16_t* psPcm, int nFrom, int nTo, int nThreshold) {
    for (int i = nFrom; i < nTo; ++i)
        if (Loud(psPcm[2 * i], nThreshold) || Loud(psPcm[2 * i + 1], nThreshold))
            return i;
    return -1;
}

int LastLoudFrame(const std::int16_t* psPcm, int nFrom, int nTo, int nThreshold) {
    // Backwards, so the first hit is the latest loud frame and nothing before it is read.
    for (int i = nTo - 1; i >= nFrom; --i)
        if (Loud(psPcm[2 * i], nThreshold) || Loud(psPcm[2 * i + 1], nThreshold))
            return i;
    return -1;
}

CTakePlan::SConfig CTakePlan::ConfigFor(const STakeSettings& given, int nPreRecordSeconds,
                                        int nSampleRate) {
    const STakeSettings s = Normalised(given);
    const std::int64_t rate = nSampleRate;
    SConfig c;
    c.bSound = s.bStartOnSound;
    c.nThreshold = LevelThreshold(s.nLevelDb);
    c.nReleaseFrames = s.nReleaseSeconds * rate;
    c.bClock = s.nStartAtMinute != kNoStartTime;
    c.nStartMinute = c.bClock ? s.nStartAtMinute : 0;
    // The 64-bit rate keeps long durations from overflowing: a week at 48000 Hz is 604800 * 48000
    // = 29030400000 frames.
    c.nStopAfterFrames = s.nStopAfterMinutes * 60 * rate;
    c.nSplitFrames = s.nSplitMinutes * 60 * rate;
    const int kept = nPreRecordSeconds > 0 ? nPreRecordSeconds : 0;
    c.nKeepFramesByHand = kept * rate;
    c.nKeepFramesArmed = std::max(kept, kLeastKeptSeconds) * rate;
    return c;
}

int CTakePlan::Arm(const SConfig& config, std::int64_t nNextFrame, std::int64_t nHeldFrom,
                   const ITakeClock& clock, STakeCut* pCut) {
    m_config = config;
    m_nHeldFrom = nHeldFrom;
    // The end of a take from an earlier arming must not hold back the start of this one's first
    // take.
    m_nLastEnd = std::numeric_limits<std::int64_t>::min();
    m_nScanned = nNextFrame;
    m_clock.Disarm();
    // The clock goes first when both are set; Feed turns to waiting for sound once the time has
    // come.
    if (config.bClock) {
        m_clock.Arm(clock, config.nStartMinute);
        m_state = EState::WaitingForClock;
        return 0;
    }
    if (config.bSound) {
        m_state = EState::WaitingForSound;
        return 0;
    }
    int n = 0;
    StartTake(nNextFrame, ECause::Hand, pCut, n);
    return n;
}

int CTakePlan::Disarm(std::int64_t nAt, STakeCut* pCut) {
    const bool inTake = m_state == EState::InTake;
    m_state = EState::Idle;
    m_clock.Disarm();
    // While waiting no file is open, so there is no End to write and *pCut stays as it was.
    if (!inTake)
        return 0;
    *pCut = STakeCut{ECutKind::End, ECause::Disarm, nAt, 0, true};
    m_nLastEnd = nAt;
    return 1;
}

void CTakePlan::StartTake(std::int64_t nTrigger, ECause cause, STakeCut* out, int& n) {
    // With 48000 frames kept, a trigger at 100000 and the last take ended at 80000, the start is
    // 80000 rather than 52000.
    const std::int64_t keep =
        cause == ECause::Hand ? m_config.nKeepFramesByHand : m_config.nKeepFramesArmed;
    // Never before what is kept, and never into the last take: the next file begins where
    // the last one ended when the sound came back within the kept seconds.
    const std::int64_t start = std::max({nTrigger - keep, m_nHeldFrom, m_nLastEnd});
    out[n++] = STakeCut{ECutKind::Start, cause, start, nTrigger, false};
    m_state = EState::InTake;
    m_startCause = cause;
    m_nFileStart = start;
    m_nLastLoud = nTrigger;
    m_nScanned = nTrigger + 1;
    // Counted from the trigger, so the kept sound in front comes on top of the duration.
    m_nStopAt = m_config.nStopAfterFrames > 0 ? nTrigger + m_config.nStopAfterFrames : kNever;
}

int CTakePlan::Feed(const std::int16_t* psPcm, int nFrames, std::int64_t nFirst,
                    const ITakeClock& clock, STakeCut* out, bool bMaybeLoud) {
    int n = 0;
    const std::int64_t end = nFirst + nFrames;
    if (m_state == EState::WaitingForClock) {
        const CClockStart::EPoll poll = m_clock.Poll(clock);
        if (poll == CClockStart::EPoll::Due || poll == CClockStart::EPoll::Late) {
            // With sound asked for too, the time only begins the listening, from this block's
            // first frame on.
            if (m_config.bSound) {
                m_state = EState::WaitingForSound;
                m_nScanned = nFirst;
            } else {
                StartTake(nFirst, poll == CClockStart::EPoll::Late ? ECause::ClockLate
                                                                   : ECause::Clock,
                          out, n);
            }
        }
    }
    const int thr = m_config.nThreshold;
    // Each pass adds at most one cut and goes round again, so one take can end and the next begin
    // within a block.
    while (n < kMaxCutsPerBlock - 1) {
        if (m_state == EState::WaitingForSound) {
            const int from = static_cast<int>(std::max(m_nScanned, nFirst) - nFirst);
            const int loud =
                bMaybeLoud && from < nFrames ? FirstLoudFrame(psPcm, from, nFrames, thr) : -1;
            if (loud < 0) {
                m_nScanned = end;
                break;
            }
            StartTake(nFirst + loud, ECause::Sound, out, n);
            continue;
        }
        if (m_state != EState::InTake)
            break;
        const bool bySound = m_startCause == ECause::Sound;
        // Loudness up to the release's end or the stop, whichever is first.
        std::int64_t releaseEnd = bySound ? m_nLastLoud + 1 + m_config.nReleaseFrames : kNever;
        if (bySound) {
            m_nScanned = std::max(m_nScanned, nFirst);
            // Each loud frame found moves the release's end, which may bring more of the block
            // into reach. With a release of 100 and the last loud frame at 49, the scan stops at
            // 150; a loud frame at 120 moves the end to 221, so 150 to 220 is scanned next. Sound
            // past the release's end is not looked at here, as it belongs to the next take.
            for (;;) {
                const std::int64_t limit = std::min({end, releaseEnd, m_nStopAt});
                if (m_nScanned >= limit)
                    break;
                const int last =
                    bMaybeLoud ? LastLoudFrame(psPcm, static_cast<int>(m_nScanned - nFirst),
                                               static_cast<int>(limit - nFirst), thr)
                               : -1;
                m_nScanned = limit;
                if (last < 0)
                    break;
                m_nLastLoud = nFirst + last;
                releaseEnd = m_nLastLoud + 1 + m_config.nReleaseFrames;
            }
        }
        const std::int64_t endAt = std::min(releaseEnd, m_nStopAt);
        const std::int64_t splitAt =
            m_config.nSplitFrames > 0 ? m_nFileStart + m_config.nSplitFrames : kNever;
        // A split that falls on the take's end is dropped, or it would open a file with no frames.
        if (splitAt < end && splitAt < endAt) {
            out[n++] = STakeCut{ECutKind::Split, ECause::Split, splitAt, 0, false};
            m_nFileStart = splitAt;
            continue;
        }
        // An end exactly on the block's end is left to the next Feed, where it falls on the first
        // frame.
        if (endAt >= end)
            break;
        const bool released = releaseEnd <= m_nStopAt;
        // A take on sound waits for the next one; one by hand or by the clock is the last.
        const bool final = !bySound;
        out[n++] = STakeCut{ECutKind::End, released ? ECause::Release : ECause::StopAfter, endAt,
                            0, final};
        // Listening resumes at the end itself, so sound still loud when the stop duration runs out
        // starts the next take on that very frame.
        m_nLastEnd = endAt;
        m_nScanned = endAt;
        m_state = final ? EState::Idle : EState::WaitingForSound;
    }
    return n;
}

}  // namespace qh::takes

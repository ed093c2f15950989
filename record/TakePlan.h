// Where the takes of a hands-free recording begin and end, found block by block on the capture
// thread: the start on sound (the first sample of either channel above the level) with the kept
// sound before it, the end after the release, the start at a clock time, the stop after a
// duration and the new file every so many minutes.
//
// Every place is a frame index of the capture stream (frames since the device was opened), so
// a cut falls on an exact sample inside a block and the files, joined in order, are the stream:
// a take that starts within the kept seconds after the last one ended starts where it ended.
// The plan only says where; the writer side cuts the queued blocks there. No allocation, no
// lock; one thread feeds it (Arm and Disarm from the same thread as Feed, or with it stopped).
#pragma once

#include <cstdint>
#include <limits>

#include "record/TakeClock.h"
#include "record/TakeSettings.h"

namespace qh::takes {

enum class ECutKind : std::uint8_t {
    Start,  // a take's file begins at nFrame
    End,    // the take's file ends before nFrame
    Split,  // the take goes on in a new file from nFrame
};

enum class ECause : std::uint8_t {
    Hand,       // Start: Record without arming
    Sound,      // Start: a sample passed the level (nTrigger)
    Clock,      // Start: the start time came
    ClockLate,  // Start: the start time was found passed (a suspend, the clock set forward)
    Release,    // End: both channels stayed below the level for the release time
    StopAfter,  // End: the take lasted its "Stop after"
    Disarm,     // End: Stop
    Split,      // Split: "New file every"
};

struct STakeCut {
    ECutKind kind;
    ECause cause;
    std::int64_t nFrame;
    // Start: what set it off (the crossing sample, the block the clock's time came in, the
    // frame after Record). Stop after counts from here.
    std::int64_t nTrigger;
    // End: whether the recorder then stops (else it waits for the next take).
    bool bFinal;
};

class CTakePlan {
public:
    static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
    // Enough for any block up to the shortest release long.
    static constexpr int kMaxCutsPerBlock = 8;

    struct SConfig {
        bool bSound = false;
        int nThreshold = 0;  // a sample passes when its magnitude is above this
        std::int64_t nReleaseFrames = 0;
        bool bClock = false;
        int nStartMinute = 0;
        std::int64_t nStopAfterFrames = 0;  // 0: off
        std::int64_t nSplitFrames = 0;      // 0: off
        // Sound kept before a take: for one that starts by hand, what is kept before Record;
        // for one on sound or by the clock, at least kLeastKeptSeconds.
        std::int64_t nKeepFramesByHand = 0;
        std::int64_t nKeepFramesArmed = 0;
    };
    static SConfig ConfigFor(const STakeSettings& settings, int nPreRecordSeconds,
                             int nSampleRate);

    enum class EState { Idle, WaitingForClock, WaitingForSound, InTake };

    // Record: arms when the settings ask for it, else a take starts by hand at nNextFrame (the
    // first frame of the next block) and its Start cut is written to *pCut (return 1).
    // nHeldFrom: the first frame of the sound kept so far, the earliest a take may begin.
    int Arm(const SConfig& config, std::int64_t nNextFrame, std::int64_t nHeldFrom,
            const ITakeClock& clock, STakeCut* pCut);
    // Stop: a take in progress ends at nAt (return 1, its End in *pCut); the plan is idle.
    int Disarm(std::int64_t nAt, STakeCut* pCut);

    // One block: nFrames interleaved stereo 16-bit frames from frame nFirst on. Writes the cuts
    // that fall in it, in order, to out (room for kMaxCutsPerBlock) and returns their count.
    // bMaybeLoud false: the block's peaks say no sample passes the level, and none is looked at.
    int Feed(const std::int16_t* psPcm, int nFrames, std::int64_t nFirst, const ITakeClock& clock,
             STakeCut* out, bool bMaybeLoud = true);

    EState State() const { return m_state; }
    bool Active() const { return m_state != EState::Idle; }
    const CClockStart& ClockStart() const { return m_clock; }
    // Where the running take's current file began (valid in InTake).
    std::int64_t FileStart() const { return m_nFileStart; }

private:
    void StartTake(std::int64_t nTrigger, ECause cause, STakeCut* out, int& n);

    SConfig m_config;
    EState m_state = EState::Idle;
    CClockStart m_clock;
    ECause m_startCause = ECause::Hand;
    std::int64_t m_nHeldFrom = 0;
    std::int64_t m_nLastEnd = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_nLastLoud = 0;
    std::int64_t m_nScanned = 0;  // loudness is known up to here
    std::int64_t m_nStopAt = kNever;
    std::int64_t m_nFileStart = 0;
};

// The first (last) frame in [nFrom, nTo) of a block whose sample on either channel has a
// magnitude above nThreshold, or -1.
int FirstLoudFrame(const std::int16_t* psPcm, int nFrom, int nTo, int nThreshold);
int LastLoudFrame(const std::int16_t* psPcm, int nFrom, int nTo, int nThreshold);

}  // namespace qh::takes

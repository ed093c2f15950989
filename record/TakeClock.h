// The clock a hands-free recorder goes by, and the start at a clock time.
//
// The start is kept as the local date and time it is for, not as a count of seconds: the moment
// is worked out afresh at every look, so a clock set back or forward, a change of daylight
// saving or of time zone, or a suspend past the time all find the start where the local clock
// says it is. It fires once: after that it is off, whatever the clock does next.
#pragma once

#include <cstdint>

#include "platform/LocalTime.h"

namespace qh::takes {

using qh::platform::SLocalTime;

// The wall clock and the local time, injected so that tests can move them.
class ITakeClock {
public:
    virtual ~ITakeClock() = default;
    virtual std::int64_t NowMs() const = 0;
    virtual SLocalTime LocalAt(std::int64_t nSeconds) const = 0;
    virtual std::int64_t MomentOf(const SLocalTime& t) const = 0;
};

// The system's own.
const ITakeClock& SystemTakeClock();

class CClockStart {
public:
    // A start seen later than this after its time was missed (the computer slept, the clock
    // was set forward past it) rather than reached: it still starts, and says so.
    static constexpr std::int64_t kLateMs = 5000;

    // Sets the start for the next time the local clock shows nMinute (minutes after midnight):
    // today when that is still ahead, else tomorrow.
    void Arm(const ITakeClock& clock, int nMinute);
    void Disarm() { m_bArmed = false; }
    bool Armed() const { return m_bArmed; }

    enum class EPoll { Off, Waiting, Due, Late };
    // Due: the time has come; Late: it had passed by more than kLateMs when first seen. Either
    // disarms, so the start fires once.
    EPoll Poll(const ITakeClock& clock);
    // Milliseconds still to wait (0 when due), for the countdown.
    std::int64_t MsToGo(const ITakeClock& clock) const;
    // How late the last Late start was.
    std::int64_t LateByMs() const { return m_nLateByMs; }
    int Minute() const { return m_nMinute; }

private:
    std::int64_t DueMs(const ITakeClock& clock) const;
    // Poll runs on the capture thread for every block: the moment is worked out afresh about
    // once a second of the wall clock, and whenever the clock went back, not for each block.
    static constexpr std::int64_t kRecheckMs = 1000;
    std::int64_t m_nDueMs = 0;
    std::int64_t m_nCheckedAtMs = 0;
    bool m_bChecked = false;

    bool m_bArmed = false;
    int m_nMinute = 0;
    SLocalTime m_due;  // the date and time it starts at
    std::int64_t m_nLateByMs = 0;
};

// The date after (y, m, d).
SLocalTime NextDay(SLocalTime t);

}  // namespace qh::takes

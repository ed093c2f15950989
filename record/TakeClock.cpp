/*
 * Turns a minute of the day into a local date and time, and reports once when the clock reaches
 * it. Arm chooses the date, Poll compares the moment with the clock and disarms when it has come,
 * and MsToGo gives the countdown without changing anything. Until Arm is called, Poll answers Off
 * and MsToGo 0.
 */
#include "record/TakeClock.h"

namespace qh::takes {

namespace {

class CSystemTakeClock final : public ITakeClock {
public:
    std::int64_t NowMs() const override { return qh::platform::WallClockMs(); }
    SLocalTime LocalAt(std::int64_t nSeconds) const override {
        return qh::platform::LocalTimeAt(nSeconds);
    }
    std::int64_t MomentOf(const SLocalTime& t) const override {
        return qh::platform::MomentOfLocalTime(t);
    }
};

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Floor division for the seconds of a moment before the epoch.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // b must be positive. For -1 ms and 1000 this gives -1, the second that holds the moment,
    // where plain division would give 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A local day is at most 25 hours; a start further ahead than that was set before the clock
// went back by more than a day, and is looked for again from the new time.
constexpr std::int64_t kLongestWaitMs = 25LL * 3600 * 1000;

}  // namespace

const ITakeClock& SystemTakeClock() {
    static const CSystemTakeClock clock;
    return clock;
}

// Only the date moves, the time of day stays: 31 December becomes day 32, then day 1 of month 13,
// then 1 January of the next year.
SLocalTime NextDay(SLocalTime t) {
    if (++t.nDay > DaysIn(t.nYear, t.nMonth)) {
        t.nDay = 1;
        if (++t.nMonth > 12) {
            t.nMonth = 1;
            ++t.nYear;
        }
    }
    return t;
}

// nMinute runs from 0 to 1439; 390 is 06:30.
void CClockStart::Arm(const ITakeClock& clock, int nMinute) {
    const std::int64_t now = clock.NowMs();
    SLocalTime due = clock.LocalAt(FloorDiv(now, 1000));
    due.nHour = nMinute / 60;
    due.nMinute = nMinute % 60;
    due.nSecond = 0;
    // A time equal to now counts as passed, so arming at exactly 06:30:00.000 for 06:30 means
    // tomorrow.
    if (clock.MomentOf(due) * 1000 <= now)
        due = NextDay(due);
    m_due = due;
    m_nMinute = nMinute;
    m_nLateByMs = 0;
    // Makes the next Poll work out the new moment instead of using the one kept from an earlier
    // start.
    m_bChecked = false;
    m_bArmed = true;
}

std::int64_t CClockStart::DueMs(const ITakeClock& clock) const {
    return clock.MomentOf(m_due) * 1000;
}

CClockStart::EPoll CClockStart::Poll(const ITakeClock& clock) {
    if (!m_bArmed)
        return EPoll::Off;
    const std::int64_t now = clock.NowMs();
    // Only the due moment is reused between checks; now is read at each call, so the start is not
    // held up. A check at 10000 ms serves until 10999.
    if (!m_bChecked || now < m_nCheckedAtMs || now - m_nCheckedAtMs >= kRecheckMs) {
        m_nDueMs = DueMs(clock);
        // With the clock set back three days, a start due tomorrow would be days away; arming
        // again brings it to the next such time.
        if (m_nDueMs - now > kLongestWaitMs) {
            Arm(clock, m_nMinute);
            m_nDueMs = DueMs(clock);
        }
        m_nCheckedAtMs = now;
        m_bChecked = true;
    }
    const std::int64_t due = m_nDueMs;
    if (now < due)
        return EPoll::Waiting;
    m_bArmed = false;
    m_nLateByMs = now - due;
    // 5000 ms late is still Due, 5001 is Late.
    return m_nLateByMs > kLateMs ? EPoll::Late : EPoll::Due;
}

// Works the moment out afresh and leaves Poll's kept values alone.
std::int64_t CClockStart::MsToGo(const ITakeClock& clock) const {
    if (!m_bArmed)
        return 0;
    const std::int64_t left = DueMs(clock) - clock.NowMs();
    return left > 0 ? left : 0;
}

}  // namespace qh::takes

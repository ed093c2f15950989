// A wall clock the tests move by hand, with a local time of fixed offsets that change at given
// moments (daylight saving, a new time zone), for the hands-free recorder's clock start.
#pragma once

#include <cstdint>
#include <vector>

#include "record/TakeClock.h"

namespace qh::test {

// Keeps one moment in UTC milliseconds that moves only when a test sets it, and turns it into
// local time and back through a table of offsets. Both directions work in whole seconds: LocalAt
// adds the offset in force and splits the sum into calendar fields, MomentOf rebuilds the seconds
// and looks for an offset that fits. A test that changes the table must do so before SetLocal,
// which converts with the offsets it finds.
class CTestTakeClock final : public qh::takes::ITakeClock {
public:
    struct SOffset {
        std::int64_t nFrom;  // from this moment (seconds since the epoch) on
        int nSeconds;        // local = UTC + nSeconds
    };
    std::int64_t m_nNowMs = 0;
    std::vector<SOffset> m_offsets{{INT64_MIN, 0}};

    std::int64_t NowMs() const override { return m_nNowMs; }
    void Advance(std::int64_t ms) { m_nNowMs += ms; }
    void SetLocal(int y, int mo, int d, int h, int mi, int s = 0) {
        m_nNowMs = MomentOf({y, mo, d, h, mi, s}) * 1000;
    }

    // The last entry that has begun wins, so m_offsets must stay in ascending order of nFrom.
    int OffsetAt(std::int64_t t) const {
        int o = 0;
        for (const SOffset& off : m_offsets)
            if (t >= off.nFrom)
                o = off.nSeconds;
        return o;
    }
    qh::takes::SLocalTime LocalAt(std::int64_t t) const override {
        return FromDays(t + OffsetAt(t));
    }
    std::int64_t MomentOf(const qh::takes::SLocalTime& l) const override {
        const std::int64_t local = DaysFromCivil(l.nYear, l.nMonth, l.nDay) * 86400 +
                                   l.nHour * 3600 + l.nMinute * 60 + l.nSecond;
        // The earliest moment the clock shows it; in a gap the moment the clock jumps.
        std::int64_t best = INT64_MAX;
        for (const SOffset& off : m_offsets) {
            const std::int64_t t = local - off.nSeconds;
            // An offset counts only if it is in force at the moment it yields; when clocks go back
            // two can pass, and the smaller is kept.
            if (OffsetAt(t) == off.nSeconds && t < best)
                best = t;
        }
        if (best != INT64_MAX)
            return best;
        // With 0 until 1000000 and 3600 after, local 1001800 fits neither offset and gives
        // 1000000.
        for (std::size_t i = 1; i < m_offsets.size(); ++i) {
            const std::int64_t jump = m_offsets[i].nFrom;
            if (local >= jump + m_offsets[i - 1].nSeconds && local < jump + m_offsets[i].nSeconds)
                return jump;
        }
        return local;
    }

    static std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
        // Years run from March, so the leap day comes last; January and February belong to the
        // year before.
        y -= m <= 2;
        const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        const unsigned yoe = static_cast<unsigned>(y - era * 400);
        const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
    }
    static qh::takes::SLocalTime FromDays(std::int64_t local) {
        // Rounds down before 1970 too: -1 gives day -1 and 86399 seconds, 23:59:59.
        std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
        const std::int64_t secs = local - days * 86400;
        days += 719468;
        const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
        const unsigned doe = static_cast<unsigned>(days - era * 146097);
        const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const unsigned mp = (5 * doy + 2) / 153;
        const unsigned d = doy - (153 * mp + 2) / 5 + 1;
        const unsigned m = mp < 10 ? mp + 3 : mp - 9;
        qh::takes::SLocalTime t;
        t.nYear = static_cast<int>(yoe + era * 400 + (m <= 2));
        t.nMonth = static_cast<int>(m);
        t.nDay = static_cast<int>(d);
        t.nHour = static_cast<int>(secs / 3600);
        t.nMinute = static_cast<int>(secs / 60 % 60);
        t.nSecond = static_cast<int>(secs % 60);
        return t;
    }
};

}  // namespace qh::test

// Number text in the C locale ("0.500000", never "0,500000") for the calling thread while the
// scope lives, whatever locale the toolkit set for the program; each system switches it its own
// way.
#pragma once

namespace qh::platform {

class CCLocaleScope {
public:
    CCLocaleScope();
    ~CCLocaleScope();
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;

private:
    void* m_pOld = nullptr;  // what to restore: the old locale_t (POSIX) or LC_NUMERIC's name
    int m_nOldMode = 0;      // Windows: the thread's locale mode before
};

}  // namespace qh::platform

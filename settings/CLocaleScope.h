// Switches the calling thread to the C locale for number text, and back: the settings file must
// not change with the user's decimal separator. Each system has its own per-thread switch.
#pragma once

#include <string>

namespace qh {

class CCLocaleScope {
public:
    CCLocaleScope();
    ~CCLocaleScope();
    CCLocaleScope(const CCLocaleScope&) = delete;
    CCLocaleScope& operator=(const CCLocaleScope&) = delete;

private:
    void* m_pOld = nullptr;  // POSIX: the thread's locale before
    int m_nOldMode = 0;      // Windows: the thread's locale mode before, and its numbers' locale
    std::string m_strOldNumeric;
};

}  // namespace qh

#include "settings/CLocaleScope.h"

#include <clocale>
#include <locale.h>

namespace qh {

// The runtime's locale is the process's unless a thread asks for its own; asked, setlocale
// changes only the calling thread.
CCLocaleScope::CCLocaleScope() {
    m_nOldMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (const char* old = std::setlocale(LC_NUMERIC, nullptr))
        m_strOldNumeric = old;
    std::setlocale(LC_NUMERIC, "C");
}

CCLocaleScope::~CCLocaleScope() {
    if (!m_strOldNumeric.empty())
        std::setlocale(LC_NUMERIC, m_strOldNumeric.c_str());
    if (m_nOldMode > 0)
        _configthreadlocale(m_nOldMode);
}

}  // namespace qh

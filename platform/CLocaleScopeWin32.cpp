// The C runtime of Windows has no per-thread locale object to switch to; a thread can take a
// locale of its own, though, and set that to "C" for the scope.
#include "platform/CLocaleScope.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>

namespace qh::platform {

CCLocaleScope::CCLocaleScope() {
    m_nOldMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    if (const char* old = setlocale(LC_NUMERIC, nullptr)) {
        m_pOld = _strdup(old);
        setlocale(LC_NUMERIC, "C");
    }
}

CCLocaleScope::~CCLocaleScope() {
    if (m_pOld != nullptr) {
        setlocale(LC_NUMERIC, static_cast<const char*>(m_pOld));
        std::free(m_pOld);
    }
    if (m_nOldMode != -1)
        _configthreadlocale(m_nOldMode);
}

}  // namespace qh::platform

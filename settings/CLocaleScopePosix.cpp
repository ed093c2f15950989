/*
 * Swaps in one shared C locale, never freed, through uselocale; if creating it failed, both ends
 * do nothing.
 */
#include "settings/CLocaleScope.h"

#include <locale.h>

namespace qh {

CCLocaleScope::CCLocaleScope() {
    static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (s_cLocale != locale_t{})
        m_pOld = uselocale(s_cLocale);
}

CCLocaleScope::~CCLocaleScope() {
    if (m_pOld != nullptr)
        uselocale(static_cast<locale_t>(m_pOld));
}

}  // namespace qh

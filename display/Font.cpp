/*
 * Looks up glyphs and adds up their advances, on the metrics that CreateFont stored.
 */
#include "display/Font.h"

bool CFont::CreatePointFont(int nPointSize, const char* pszFaceName) {
    // Tenths of a point at 96 dpi, rounded: 80 gives 11 pixels.
    return CreateFont(-((nPointSize * 96 + 360) / 720), pszFaceName);
}

const CFont::Glyph& CFont::GetGlyph(char c) const {
    // Through unsigned char, so that bytes above 127 cannot turn negative and they show as '?'.
    const int code = static_cast<unsigned char>(c);
    if (code < kFirst || code > kLast)
        return m_glyphs['?' - kFirst];
    return m_glyphs[code - kFirst];
}

int CFont::TextWidth(const char* psz) const {
    int w = 0;
    for (; *psz != '\0'; ++psz)
        w += GetGlyph(*psz).nAdvance;
    return w;
}

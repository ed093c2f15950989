// Faces and glyphs through GDI: the system's own matching picks a TrueType face for the name, and
// GetGlyphOutline hands back each glyph as one-bit rows.
#include <windows.h>
// windows.h spells CreateFont as a macro for its own function; ours is a member.
#undef CreateFont

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "display/Font.h"
#include "platform/Utf16.h"

namespace {

// Releases what one creation selected and made, whichever way it ends.
struct GdiFace {
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ old = nullptr;
    ~GdiFace() {
        if (old != nullptr)
            SelectObject(dc, old);
        if (font != nullptr)
            DeleteObject(font);
        if (dc != nullptr)
            DeleteDC(dc);
    }
};

}  // namespace

bool CFont::CreateFont(int nHeight, const char* pszFaceName) {
    m_bCreated = false;
    m_coverage.clear();
    if (nHeight == 0)
        nHeight = -8;

    LOGFONTW lf{};
    // The same sign rule as ours: negative is the em height, positive the cell height.
    lf.lfHeight = nHeight;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;  // outlines: raster faces have no glyph bitmaps to hand
    lf.lfQuality = NONANTIALIASED_QUALITY;
    std::wstring face;
    if (pszFaceName == nullptr || !qh::platform::Utf8ToWide(pszFaceName, &face) || face.empty())
        face = L"Tahoma";
    wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);

    GdiFace g;
    g.dc = CreateCompatibleDC(nullptr);
    g.font = g.dc != nullptr ? CreateFontIndirectW(&lf) : nullptr;
    if (g.font == nullptr)
        return false;
    g.old = SelectObject(g.dc, g.font);
    TEXTMETRICW tm{};
    if (!GetTextMetricsW(g.dc, &tm))
        return false;
    m_nAscent = tm.tmAscent;
    m_nDescent = tm.tmDescent;

    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    std::vector<unsigned char> bits;
    bool bOk = true;
    for (int c = kFirst; c <= kLast && bOk; ++c) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineW(g.dc, static_cast<UINT>(c), GGO_BITMAP, &gm, 0,
                                            nullptr, &identity);
        if (size == GDI_ERROR) {
            bOk = false;
            break;
        }
        Glyph& glyph = m_glyphs[c - kFirst];
        glyph.nAdvance = gm.gmCellIncX;
        glyph.nOffset = m_coverage.size();
        // A blank glyph (the space) has no bitmap, only its advance.
        if (size == 0) {
            glyph.nLeft = glyph.nTop = glyph.nWidth = glyph.nRows = 0;
            continue;
        }
        try {
            bits.resize(size);
        } catch (const std::bad_alloc&) {
            bOk = false;
            break;
        }
        if (GetGlyphOutlineW(g.dc, static_cast<UINT>(c), GGO_BITMAP, &gm, size, bits.data(),
                             &identity) == GDI_ERROR) {
            bOk = false;
            break;
        }
        glyph.nLeft = gm.gmptGlyphOrigin.x;
        glyph.nTop = gm.gmptGlyphOrigin.y;
        glyph.nWidth = static_cast<int>(gm.gmBlackBoxX);
        glyph.nRows = static_cast<int>(gm.gmBlackBoxY);
        // Rows of one-bit pixels, each padded to a whole DWORD.
        const std::size_t pitch = ((gm.gmBlackBoxX + 31) / 32) * 4;
        if (pitch * gm.gmBlackBoxY > size) {
            bOk = false;
            break;
        }
        try {
            m_coverage.resize(glyph.nOffset + static_cast<std::size_t>(glyph.nWidth) * glyph.nRows);
        } catch (const std::bad_alloc&) {
            bOk = false;
            break;
        }
        for (int r = 0; r < glyph.nRows; ++r) {
            const unsigned char* src = bits.data() + static_cast<std::size_t>(r) * pitch;
            std::uint8_t* dst =
                m_coverage.data() + glyph.nOffset + static_cast<std::size_t>(r) * glyph.nWidth;
            for (int col = 0; col < glyph.nWidth; ++col)
                dst[col] = (src[col >> 3] >> (7 - (col & 7))) & 1;
        }
    }
    if (!bOk) {
        m_coverage.clear();
        return false;
    }
    // No file to name here: the face the system chose stands in for it.
    wchar_t chosen[LF_FACESIZE] = {};
    std::string utf8;
    if (GetTextFaceW(g.dc, LF_FACESIZE, chosen) > 0 && qh::platform::WideToUtf8(chosen, &utf8))
        std::snprintf(m_szFile, sizeof(m_szFile), "%s", utf8.c_str());
    else
        std::snprintf(m_szFile, sizeof(m_szFile), "%s", "GDI");
    m_bCreated = true;
    return true;
}

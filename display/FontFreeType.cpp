// Faces through fontconfig, glyphs through FreeType.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <new>

#include "display/Font.h"

namespace {

// Faces tried when fontconfig has nothing to offer (no configuration, no cache).
const char* const kFallbackFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

// The nearest installed face to pszFaceName, sans-serif preferred; false when fontconfig knows
// none.
bool MatchFace(const char* pszFaceName, char* pszFile, std::size_t cap, int* pnIndex) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return false;
    // The requested name goes in ahead of sans-serif, since fontconfig prefers families in the
    // order they were added.
    if (pszFaceName != nullptr && pszFaceName[0] != '\0') {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(pszFaceName));
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions have to run before FcFontMatch: they apply the configured aliases and
    // fill in the defaults that matching relies on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return false;
    FcChar8* file = nullptr;
    bool bFound = false;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        // The string belongs to match, which is destroyed below, so the path is copied out.
        std::snprintf(pszFile, cap, "%s", reinterpret_cast<const char*>(file));
        int index = 0;
        // One file can hold several faces; the index picks one, and 0 serves when the pattern
        // names none.
        if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch)
            index = 0;
        *pnIndex = index;
        bFound = true;
    }
    FcPatternDestroy(match);
    return bFound;
}

}  // namespace

// Opens the matched face or a fallback, sets its size, then copies each printable glyph into
// m_coverage. m_bCreated goes false first and true only at the very end, so after any failure the
// font reports itself as not created and TextOut skips it.
bool CFont::CreateFont(int nHeight, const char* pszFaceName) {
    m_bCreated = false;
    m_coverage.clear();
    if (nHeight == 0)
        nHeight = -8;

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;

    FT_Face face = nullptr;
    char szFile[sizeof(m_szFile)] = {};
    int nIndex = 0;
    // A match that cannot be opened is treated like no match. Its path left in szFile is
    // overwritten when a fallback opens.
    if (MatchFace(pszFaceName, szFile, sizeof(szFile), &nIndex) &&
        FT_New_Face(library, szFile, nIndex, &face) != 0) {
        face = nullptr;
    }
    for (const char* pszFallback : kFallbackFiles) {
        if (face != nullptr)
            break;
        if (FT_New_Face(library, pszFallback, 0, &face) == 0) {
            std::snprintf(szFile, sizeof(szFile), "%s", pszFallback);
        } else {
            face = nullptr;
        }
    }
    if (face == nullptr) {
        FT_Done_FreeType(library);
        return false;
    }

    bool bOk = true;
    if (nHeight < 0) {
        bOk = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(-nHeight)) == 0;
    } else {
        // A cell height: scale the em so that ascender + descender come to nHeight pixels.
        const long units = face->ascender - face->descender;
        // The descender is negative, so the subtraction above adds the two parts. With ascender
        // 1900, descender -500 and 2000 units per em, a cell height of 12 gives 12 * 2000 / 2400 =
        // 10 pixels of em. An em that comes to 0 counts as failure.
        const long em = units > 0 ? (static_cast<long>(nHeight) * face->units_per_EM) / units : 0;
        bOk = em > 0 && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(em)) == 0;
    }

    if (bOk) {
        // FreeType gives these metrics in 1/64 pixel. Adding 63 rounds up so that the cell does
        // not cut the glyphs short: 593 becomes 10 pixels, and a descender of -150 becomes 3.
        m_nAscent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
        m_nDescent = static_cast<int>((-face->size->metrics.descender + 63) >> 6);
        for (int c = kFirst; c <= kLast && bOk; ++c) {
            // Hinted one-bit rendering: crisp at 8 pixels, and the label colours stay exact.
            if (FT_Load_Char(face, static_cast<FT_ULong>(c),
                             FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
                // One glyph that fails to load fails the whole font, so a created font has all its
                // glyphs.
                bOk = false;
                break;
            }
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            Glyph& g = m_glyphs[c - kFirst];
            g.nLeft = slot->bitmap_left;
            g.nTop = slot->bitmap_top;
            g.nWidth = static_cast<int>(bm.width);
            g.nRows = static_cast<int>(bm.rows);
            // The advance is rounded to the nearest pixel instead: 350 gives 5 and 360 gives 6.
            g.nAdvance = static_cast<int>((slot->advance.x + 32) >> 6);
            // An offset rather than a pointer, because the resize for a later glyph may move the
            // buffer.
            g.nOffset = m_coverage.size();
            try {
                m_coverage.resize(g.nOffset + static_cast<std::size_t>(g.nWidth) * g.nRows);
            } catch (const std::bad_alloc&) {
                bOk = false;
                break;
            }
            for (int r = 0; r < g.nRows; ++r) {
                // Source rows are pitch bytes apart, padding included, while the stored rows are
                // packed at nWidth bytes.
                const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
                std::uint8_t* dst =
                    m_coverage.data() + g.nOffset + static_cast<std::size_t>(r) * g.nWidth;
                for (int col = 0; col < g.nWidth; ++col) {
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                        // Eight pixels to a byte, leftmost in the highest bit: column 10 is bit 5
                        // of byte 1.
                        dst[col] = (src[col >> 3] >> (7 - (col & 7))) & 1;
                    } else {
                        // Other bitmaps are read as one byte per pixel and count as inked from
                        // half coverage up.
                        dst[col] = src[col] >= 128 ? 1 : 0;
                    }
                }
            }
        }
    }

    // The face goes before the library that owns it; both can go now because the coverage is our
    // own copy.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!bOk) {
        m_coverage.clear();
        return false;
    }
    std::memcpy(m_szFile, szFile, sizeof(m_szFile));
    m_bCreated = true;
    return true;
}

// A small bitmap font for labels. Creating it finds the nearest installed face to the name
// (fontconfig and FreeType on Linux, typically a sans-serif such as DejaVu Sans when the named
// face is missing; GDI on Windows), renders the printable ASCII glyphs once into one-bit
// coverage, and keeps only those bitmaps. Drawing text afterwards touches no font library, so any thread may
// draw with a font that is no longer being created.
#pragma once

#include <cstdint>
#include <vector>

class CFont {
public:
    CFont() = default;
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // nHeight < 0: character (em) height of -nHeight pixels; nHeight > 0: cell height of nHeight
    // pixels. Returns false when no face can be found or rendered; the font then stays empty.
    bool CreateFont(int nHeight, const char* pszFaceName);
    // Size in tenths of a point at 96 dots per inch.
    bool CreatePointFont(int nPointSize, const char* pszFaceName);
    bool IsCreated() const { return m_bCreated; }

    struct Glyph {
        int nLeft = 0;  // from the pen position to the bitmap's first column
        int nTop = 0;   // from the baseline up to the bitmap's first row
        int nWidth = 0;
        int nRows = 0;
        int nAdvance = 0;         // pen movement in whole pixels
        std::size_t nOffset = 0;  // first coverage byte in m_coverage
    };

    // Cell metrics in pixels: text drawn at y has its baseline at y + Ascent().
    int Ascent() const { return m_nAscent; }
    int CellHeight() const { return m_nAscent + m_nDescent; }
    // The glyph of a printable ASCII character, or of '?' for any other.
    const Glyph& GetGlyph(char c) const;
    // 1 where the glyph is inked, 0 elsewhere; nRows x nWidth bytes from nOffset.
    const std::uint8_t* Coverage(const Glyph& g) const { return m_coverage.data() + g.nOffset; }
    // Width in pixels of the text's cell.
    int TextWidth(const char* psz) const;
    // The file the glyphs came from, or on Windows the face's name (empty until created).
    const char* FaceFile() const { return m_szFile; }

private:
    static constexpr int kFirst = 32;
    static constexpr int kLast = 126;

    bool m_bCreated = false;
    int m_nAscent = 0;
    int m_nDescent = 0;
    Glyph m_glyphs[kLast - kFirst + 1];
    std::vector<std::uint8_t> m_coverage;
    char m_szFile[512] = {};
};

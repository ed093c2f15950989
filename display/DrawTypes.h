// The small value types the drawing code passes around: colours, rectangles, pens and brushes.
// Colours are packed as 0x00BBGGRR (red in the low byte), the layout the meter's colours are
// given in and the layout of every pixel of our rasters.
#pragma once

#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) {
    return static_cast<int>(c & 0xFF);
}
constexpr int GetGValue(COLORREF c) {
    return static_cast<int>((c >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF c) {
    return static_cast<int>((c >> 16) & 0xFF);
}

// Right and bottom are exclusive, as everywhere in the drawing code.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr CRect() = default;
    constexpr CRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
};

constexpr int PS_SOLID = 0;

// Only solid one-pixel pens are drawn; a pen that was never created draws nothing.
class CPen {
public:
    CPen() = default;
    CPen(int nStyle, int nWidth, COLORREF cr) { CreatePen(nStyle, nWidth, cr); }
    bool CreatePen(int nStyle, int nWidth, COLORREF cr) {
        m_nStyle = nStyle;
        m_nWidth = nWidth;
        m_cr = cr;
        m_bCreated = true;
        return true;
    }
    bool IsCreated() const { return m_bCreated; }
    COLORREF Color() const { return m_cr; }

private:
    int m_nStyle = PS_SOLID;
    int m_nWidth = 1;
    COLORREF m_cr = 0;
    bool m_bCreated = false;
};

// A solid brush; one that was never created fills nothing.
class CBrush {
public:
    CBrush() = default;
    explicit CBrush(COLORREF cr) { CreateSolidBrush(cr); }
    bool CreateSolidBrush(COLORREF cr) {
        m_cr = cr;
        m_bCreated = true;
        return true;
    }
    bool IsCreated() const { return m_bCreated; }
    COLORREF Color() const { return m_cr; }

private:
    COLORREF m_cr = 0;
    bool m_bCreated = false;
};

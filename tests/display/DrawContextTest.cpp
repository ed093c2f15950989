#include <gtest/gtest.h>

#include <string>

#include "display/DrawContext.h"

using qh::CRaster;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// The raster as text, one character per pixel: '.' black, 'R' red, 'B' blue, 'W' white, '?' else.
std::string Picture(const CRaster& r) {
    std::string s;
    for (int y = 0; y < r.Height(); ++y) {
        for (int x = 0; x < r.Width(); ++x) {
            const COLORREF c = r.GetPixel(x, y);
            s += c == kBlack ? '.' : c == kRed ? 'R' : c == kBlue ? 'B' : c == kWhite ? 'W' : '?';
        }
        s += '\n';
    }
    return s;
}

TEST(DrawContext, ColoursArePackedRedInTheLowByte) {
    EXPECT_EQ(RGB(50, 50, 50), 0x323232u);
    EXPECT_EQ(RGB(255, 0, 0), 0x0000FFu);
    // Three different bytes show the order: 1 lands in the low byte and 3 in the third. A grey
    // would look the same in any order.
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
}

TEST(DrawContext, RectangleLeavesOutRightAndBottomEdges) {
    CRaster r;
    ASSERT_TRUE(r.Create(6, 5));
    CDrawContext dc(&r);
    CPen pen(PS_SOLID, 1, kRed);
    CBrush brush(kBlue);
    dc.SelectPen(&pen);
    dc.SelectBrush(&brush);
    // Covers columns 1 to 4 and rows 0 to 3. The pen takes the outer ring and the brush the 2 x 2
    // pixels left inside.
    dc.Rectangle(1, 0, 5, 4);
    EXPECT_EQ(Picture(r),
              ".RRRR.\n"
              ".RBBR.\n"
              ".RBBR.\n"
              ".RRRR.\n"
              "......\n");
}

TEST(DrawContext, LinesLeaveOutTheirEndPointAndClip) {
    CRaster r;
    ASSERT_TRUE(r.Create(5, 4));
    CDrawContext dc(&r);
    CPen pen(PS_SOLID, 1, kWhite);
    dc.SelectPen(&pen);
    dc.MoveTo(0, 0);
    dc.LineTo(4, 0);  // (4, 0) stays black
    // A line leaves the current position at its end, so this one starts on (4, 0) and paints the
    // pixel that the line before it left out.
    dc.LineTo(4, 3);  // from (4, 0) down, (4, 3) excluded
    dc.MoveTo(-2, 3);
    // Runs over x = -2 to 1, of which only 0 and 1 are in the raster.
    dc.LineTo(2, 3);  // starts outside, clipped
    dc.MoveTo(1, 1);
    dc.LineTo(1, 1);  // zero length: nothing
    EXPECT_EQ(Picture(r),
              "WWWWW\n"
              "....W\n"
              "....W\n"
              "WW...\n");
}

// A raster with an origin shows exactly its part of the same lines drawn on a raster that holds
// them whole: lines inside it, on its edges, leaving it and passing by, in every direction.
TEST(DrawContext, LinesOnAPartialRasterAreTheirPartOfTheWholePicture) {
    constexpr int kLeft = 10, kTop = 20, kW = 9, kH = 7;
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {
        {10, 20, 18, 26}, {18, 26, 10, 20}, {18, 20, 10, 26}, {10, 26, 18, 20},  // diagonals
        {11, 21, 17, 22}, {17, 25, 11, 21}, {12, 20, 13, 26}, {16, 26, 15, 20},  // shallow, steep
        {10, 23, 18, 23}, {14, 20, 14, 26},                                      // on the axes
        {5, 18, 22, 30},  {14, 23, 30, 23}, {14, 23, 14, 10}, {0, 0, 9, 19},     // leaving, outside
    };
    CRaster whole, part;
    ASSERT_TRUE(whole.Create(40, 40));
    ASSERT_TRUE(part.Create(kW, kH));
    CDrawContext wholeDc(&whole);
    CDrawContext partDc(&part, kLeft, kTop);
    CPen pen(PS_SOLID, 1, kWhite);
    wholeDc.SelectPen(&pen);
    partDc.SelectPen(&pen);
    for (const auto& l : lines) {
        wholeDc.MoveTo(l.x0, l.y0);
        wholeDc.LineTo(l.x1, l.y1);
        partDc.MoveTo(l.x0, l.y0);
        partDc.LineTo(l.x1, l.y1);
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(part.GetPixel(x, y), whole.GetPixel(kLeft + x, kTop + y)) << x << "," << y;
}

TEST(DrawContext, BitBltCopiesOnlySourcePixelsThatExist) {
    CRaster src;
    ASSERT_TRUE(src.Create(2, 3));
    CDrawContext sdc(&src);
    sdc.FillSolidRect(0, 0, 2, 3, kRed);
    CRaster dst;
    ASSERT_TRUE(dst.Create(4, 5));
    CDrawContext ddc(&dst);
    ddc.FillSolidRect(0, 0, 4, 5, kBlue);
    // Asks for 4 x 5 from (0, -1): the source has only 2 x 3 of it, landing one row down.
    ddc.BitBlt(1, 0, 4, 5, &sdc, 0, -1);
    EXPECT_EQ(Picture(dst),
              "BBBB\n"
              "BRRB\n"
              "BRRB\n"
              "BRRB\n"
              "BBBB\n");
    // A negative height or a source entirely outside copies nothing.
    ddc.BitBlt(0, 0, 4, -2, &sdc, 0, 0);
    ddc.BitBlt(0, 0, 4, 5, &sdc, 0, 3);
    EXPECT_EQ(Picture(dst).substr(0, 5), "BBBB\n");
}

TEST(DrawContext, OriginMapsWindowCoordinatesOntoAPartialRaster) {
    CRaster r;
    ASSERT_TRUE(r.Create(3, 2));
    // Window point (100, 170) is raster pixel (0, 0), so the raster spans x 100 to 102 and y 170
    // to 171.
    CDrawContext dc(&r, 100, 170);
    dc.SetPixel(100, 170, kRed);
    dc.SetPixel(102, 171, kWhite);
    dc.SetPixel(99, 170, kWhite);  // outside the raster: dropped
    EXPECT_EQ(Picture(r), "R..\n..W\n");
    EXPECT_EQ(dc.GetPixel(100, 170), kRed);
    CBrush brush(kBlue);
    // Clipped to x 101 and 102 on row 170. Bottom 171 is excluded, which is why the white pixel at
    // (102, 171) survives.
    dc.FillRect(CRect(101, 100, 500, 171), &brush);
    EXPECT_EQ(Picture(r), "RBB\n..W\n");
}

TEST(DrawContext, TextOutPaintsAnOpaqueCellInARealFont) {
    CFont font;
    ASSERT_TRUE(font.CreateFont(-8, "Tahoma")) << "no sans-serif face installed";
    EXPECT_STRNE(font.FaceFile(), "");
    // Ranges instead of exact sizes leave room for differences between installed faces.
    EXPECT_GE(font.CellHeight(), 8);
    EXPECT_LE(font.CellHeight(), 12);
    const int w = font.TextWidth("-57");
    EXPECT_GT(w, 8);
    EXPECT_LT(w, 17);

    CRaster r;
    ASSERT_TRUE(r.Create(30, 20));
    CDrawContext dc(&r);
    // Red appears in neither text colour, so any pixel the text touches outside its cell is
    // noticed.
    dc.FillSolidRect(0, 0, 30, 20, kRed);
    dc.SelectFont(&font);
    dc.SetTextColor(kWhite);
    dc.SetBkColor(kBlue);
    dc.TextOut(2, 3, "-57");
    int ink = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            const bool inCell = x >= 2 && x < 2 + w && y >= 3 && y < 3 + font.CellHeight();
            const COLORREF c = r.GetPixel(x, y);
            if (!inCell) {
                ASSERT_EQ(c, kRed) << x << "," << y;
            } else {
                // Only the two pure colours are allowed: a blended edge pixel from smoothed glyphs
                // would fail here.
                ASSERT_TRUE(c == kBlue || c == kWhite) << x << "," << y;
                ink += c == kWhite;
            }
        }
    }
    EXPECT_GT(ink, 10);  // three glyphs' worth of pixels, one-bit rendered
}

}  // namespace

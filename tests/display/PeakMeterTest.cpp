#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "display/PeakMeter.h"

using qh::CPeakMeter;
using qh::CRaster;

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGrey = RGB(50, 50, 50);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr int kTop = 15;  // bars area in the image
constexpr int kBottom = 295;
constexpr int kBarX[2] = {18, 33};

// The meter drawn as the display loop does: window rectangle (400, 25)-(450, 320), into a raster
// that covers exactly that rectangle, so image coordinates are raster coordinates.
class PeakMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        meter.m_pfLevel = level;
        meter.m_pbPeaksRead = &peaksRead;
        ASSERT_TRUE(target.Create(50, 295));
    }

    void Frame(float left, float right) {
        level[0] = left;
        level[1] = right;
        CDrawContext dc(&target, 400, 25);
        meter.Draw(&dc, CRect(400, 25, 450, 320));
    }
    COLORREF Px(int x, int y) const { return target.GetPixel(x, y); }
    COLORREF Strip(int row) const { return meter.m_pGradient->GetPixel(0, row); }

    // First row of the bars area (from the top) in bar column x that is not frame grey, or
    // kBottom - 1 (the frame's bottom edge) when the bar is empty.
    int BarTop(int x) const {
        for (int y = kTop; y < kBottom - 1; ++y) {
            if (Px(x, y) != kGrey)
                return y;
        }
        return kBottom - 1;
    }
    // The row of the red hold line over bar ch, -1 when there is none in the image.
    int HoldRow(int ch) const {
        for (int y = 0; y < 295; ++y) {
            int red = 0;
            for (int x = kBarX[ch]; x < kBarX[ch] + 8; ++x)
                red += Px(x, y) == kRed;
            if (red == 8 && Px(kBarX[ch] + 8, y) != kRed)
                return y;
        }
        return -1;
    }

    std::atomic<float> level[2] = {{0.0f}, {0.0f}};
    std::atomic<std::uint8_t> peaksRead{0};
    CPeakMeter meter;
    CRaster target;
};

TEST_F(PeakMeterTest, InitialMembers) {
    CPeakMeter m;
    EXPECT_EQ(m.m_pfLevel, nullptr);
    EXPECT_EQ(m.m_pbPeaksRead, nullptr);
    EXPECT_EQ(m.m_nFlags, 0x10);
    EXPECT_EQ(m.m_nChannels, 2);
    EXPECT_EQ(m.m_nScaleMargin, 15);
    EXPECT_EQ(m.m_nRangeDb, 60);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.m_bClip[i], 0);
        EXPECT_EQ(m.m_fPeakHold[i], 0.0f);
    }
    EXPECT_EQ(m.m_pBitmap, nullptr);
    EXPECT_EQ(m.m_pGradient, nullptr);
    EXPECT_EQ(m.m_pBrushFrame->Color(), 0x323232u);
    EXPECT_EQ(m.m_pBrushBlack->Color(), kBlack);
    EXPECT_EQ(m.m_pPenPeak->Color(), kRed);
    EXPECT_EQ(m.m_pPenBlack->Color(), kBlack);
    EXPECT_EQ(m.m_crText, kWhite);
    EXPECT_EQ(m.m_crBack, kBlack);
    EXPECT_TRUE(m.m_font.IsCreated());
}

TEST_F(PeakMeterTest, GradientStripRows) {
    Frame(0.0f, 0.0f);
    ASSERT_NE(meter.m_pGradient, nullptr);
    ASSERT_EQ(meter.m_pGradient->Width(), 8);
    ASSERT_EQ(meter.m_pGradient->Height(), 280);
    const struct {
        int index, red, green;
    } rows[] = {{0, 0, 0},       {1, 0, 1},       {100, 91, 179},  {142, 129, 254}, {143, 130, 255},
                {265, 242, 255}, {266, 243, 237}, {270, 246, 164}, {275, 251, 73},  {279, 255, 0}};
    for (const auto& r : rows) {
        const int row = 279 - r.index;
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(meter.m_pGradient->GetPixel(x, row), RGB(r.red, r.green, 0))
                << "index " << r.index << " column " << x;
        }
    }
}

TEST_F(PeakMeterTest, BarTopsFollowTheLevel) {
    const struct {
        float level;
        int top;  // image row of the bar's top; 294 = empty (the frame's bottom edge)
    } cases[] = {{0.5f, 43}, {1.0f, 15}, {0.1f, 15 + 93}, {0.0f, 294}, {-100.0f, 294}, {1.2f, 15}};
    for (const auto& c : cases) {
        CPeakMeter fresh;  // no hold line left over from a louder case
        fresh.m_pfLevel = level;
        level[0] = c.level;
        level[1] = 0.0f;
        CDrawContext dc(&target, 400, 25);
        fresh.Draw(&dc, CRect(400, 25, 450, 320));
        for (int x = kBarX[0]; x < kBarX[0] + 8; ++x) {
            ASSERT_EQ(BarTop(x), c.top) << "level " << c.level << " column " << x;
        }
        // Below the top, the bar shows the strip rows of the same heights; the hold line sits on
        // the top row itself.
        for (int y = c.top + 1; y < kBottom; ++y) {
            ASSERT_EQ(Px(kBarX[0] + 3, y), fresh.m_pGradient->GetPixel(0, y - kTop))
                << "level " << c.level << " row " << y;
        }
        EXPECT_EQ(BarTop(kBarX[1]), 294) << "the right bar stays empty";
    }
}

TEST_F(PeakMeterTest, FramesAndClipSquaresAroundBothBars) {
    Frame(0.0f, 0.0f);
    for (int x0 : kBarX) {
        // Clip square (x - 1, 2) to (x + 8, 11), grey while not latched, black around it.
        for (int x = x0 - 2; x <= x0 + 9; ++x) {
            for (int y = 1; y <= 13; ++y) {
                const bool in = x >= x0 - 1 && x <= x0 + 8 && y >= 2 && y <= 11;
                ASSERT_EQ(Px(x, y), in ? kGrey : kBlack) << x << "," << y;
            }
        }
        // Frame: columns x - 1 and x + 8, rows 14 and 294 are the black outline.
        for (int y = 14; y < 295; ++y) {
            ASSERT_EQ(Px(x0 - 1, y), kBlack) << y;
            ASSERT_EQ(Px(x0 + 8, y), kBlack) << y;
        }
        for (int x = x0; x < x0 + 8; ++x) {
            ASSERT_EQ(Px(x, 14), kBlack);
            ASSERT_EQ(Px(x, 15), kGrey);
            ASSERT_EQ(Px(x, 293), kGrey);
            ASSERT_EQ(Px(x, 294), kBlack);
        }
    }
}

TEST_F(PeakMeterTest, ClipLatchesAboveThresholdAndSurvivesSilence) {
    Frame(0.99f, 0.9901f);
    EXPECT_EQ(Px(kBarX[0], 5), kGrey);
    EXPECT_EQ(Px(kBarX[1], 5), kRed);
    Frame(0.0f, 0.0f);
    EXPECT_EQ(meter.m_bClip[1], 1);
    EXPECT_EQ(Px(kBarX[1], 5), kRed);
    EXPECT_EQ(Px(kBarX[1] + 8, 11), kRed);

    meter.ResetClip(16);
    meter.ResetClip(-1);
    EXPECT_EQ(meter.m_bClip[1], 1);
    meter.ResetClip(1);
    Frame(0.0f, 0.0f);
    EXPECT_EQ(Px(kBarX[1], 5), kGrey);

    for (auto& b : meter.m_bClip)
        b = 1;
    meter.ResetClip(0);
    EXPECT_EQ(meter.m_bClip[0], 0);
    EXPECT_EQ(meter.m_bClip[15], 1);
    meter.ResetClip();
    for (auto& b : meter.m_bClip)
        EXPECT_EQ(b, 0);
}

TEST_F(PeakMeterTest, HoldLineFallsAfterOnePeak) {
    const struct {
        int frame, depth;  // depth -1: outside the image
    } expected[] = {{1, 0},    {2, 0},    {3, 1},    {10, 4},   {50, 28},
                    {98, 158}, {99, 186}, {100, -1}, {101, -1}, {150, -1}};
    Frame(1.0f, 0.0f);
    EXPECT_EQ(Px(kBarX[0], kTop), kRed);
    int frame = 0;
    for (const auto& e : expected) {
        while (frame < e.frame) {
            Frame(0.0f, 0.0f);
            ++frame;
        }
        EXPECT_EQ(HoldRow(0), e.depth < 0 ? -1 : kTop + e.depth) << "frame " << e.frame;
        EXPECT_EQ(HoldRow(1), -1) << "a channel that stayed silent has no line";
    }
    // Channels that are never drawn still decay.
    EXPECT_NEAR(meter.m_fPeakHold[7], -1.51f, 1e-4);
}

TEST_F(PeakMeterTest, HoldRisesAtOnceToAnyHigherLevel) {
    Frame(0.5f, 0.0f);   // hold 0.5, then 0.49
    Frame(0.0f, 0.0f);   // drawn at 0.49, then 0.48
    Frame(0.49f, 0.0f);  // just above the fallen hold: raised to 0.49 again
    EXPECT_EQ(HoldRow(0), kTop + meter.Depth(0.49f, 280));
    EXPECT_NE(meter.Depth(0.49f, 280), meter.Depth(0.48f, 280));
}

TEST_F(PeakMeterTest, DrawingSetsThePeaksReadFlag) {
    peaksRead = 0;
    Frame(0.3f, 0.3f);
    EXPECT_EQ(peaksRead, 1);
    meter.m_pbPeaksRead = nullptr;
    Frame(0.3f, 0.3f);  // no flag to set: still draws
    EXPECT_EQ(BarTop(kBarX[0]), kTop + meter.Depth(0.3f, 280));
}

TEST_F(PeakMeterTest, ScaleLabelsAndTicks) {
    // A visible pen shows the ticks (drawn black on black otherwise).
    const CPen green(PS_SOLID, 1, RGB(0, 255, 0));
    *meter.m_pPenBlack = green;
    Frame(0.0f, 0.0f);
    for (int i = 0; i < 20; ++i) {
        const int ty = 15 + 14 * i;
        EXPECT_EQ(Px(27, ty), kBlack) << i;
        for (int x = 28; x < 31; ++x)
            EXPECT_EQ(Px(x, ty), RGB(0, 255, 0)) << i;
        EXPECT_EQ(Px(31, ty), kBlack) << i;
    }

    // Each label is its text, drawn in the meter's font with its cell's top-left corner at
    // (1, ty - 5); left of the bars nothing else is drawn, and there is no 0 or -60 label.
    CRaster expected;
    ASSERT_TRUE(expected.Create(50, 295));
    CDrawContext dc(&expected);
    dc.SelectFont(&meter.m_font);
    dc.SetTextColor(kWhite);
    dc.SetBkColor(kBlack);
    char szText[8];
    for (int i = 1; i < 20; ++i) {
        std::snprintf(szText, sizeof(szText), "-%d", 3 * i);
        dc.TextOut(1, 10 + 14 * i, szText);
    }
    int ink = 0;
    for (int y = 0; y < 295; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(Px(x, y), expected.GetPixel(x, y)) << x << "," << y;
            ink += Px(x, y) == kWhite;
        }
    }
    EXPECT_GT(ink, 19 * 8);
    // The first label's ink starts no higher than its cell.
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Px(x, y), kBlack) << x << "," << y;
    }
}

// From the second frame on only the bars' columns are composed again, over the scale kept from
// the first: every frame must still be the one a meter drawing it whole shows, through rises,
// falls, clipping, a level just above full scale (its hold line in the margin, between the clip
// square and the bar), silence, and a new range in the middle (the kept scale no longer holds).
TEST_F(PeakMeterTest, EachFrameIsTheWholeMeterDrawnAfresh) {
    CPeakMeter whole;
    CRaster wholeTarget;
    ASSERT_TRUE(wholeTarget.Create(50, 295));
    const struct {
        float left, right;
        int rangeDb;
    } frames[] = {
        {0.5f, 0.25f, 60}, {1.0f, 0.001f, 60}, {0.2f, 0.995f, 60}, {1.06f, 0.0f, 60},
        {0.0f, 0.0f, 60},  {0.0f, 1e-9f, 60},  {0.7f, 0.7f, 48},   {0.1f, 0.9f, 48},
        {0.0f, 0.05f, 48}, {0.3f, 0.0f, 48},
    };
    int n = 0;
    for (const auto& f : frames) {
        meter.m_nRangeDb = f.rangeDb;
        whole.m_nRangeDb = f.rangeDb;
        const float levels[2] = {f.left, f.right};
        {
            CDrawContext dc(&target, 400, 25);
            meter.Draw(&dc, CRect(400, 25, 450, 320), levels, 2);
        }
        whole.m_pBitmap.reset();  // a new image: drawn whole
        CDrawContext dc(&wholeTarget, 400, 25);
        whole.Draw(&dc, CRect(400, 25, 450, 320), levels, 2);
        for (int y = 0; y < 295; ++y)
            for (int x = 0; x < 50; ++x)
                ASSERT_EQ(Px(x, y), wholeTarget.GetPixel(x, y))
                    << "frame " << n << " at " << x << "," << y;
        ++n;
    }
}

}  // namespace

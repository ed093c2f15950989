// The artwork: the glyphs at their sizes and with their shapes, the logo grey, the icon at every
// size the desktop asks for, and the main window wearing it.
#include <wx/image.h>
#include <wx/toplevel.h>

#include "capture/SimulatedWaveIn.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/RecorderDlg.h"
#include "ui/SkinArt.h"

using qh::CRecorderDlg;

namespace {

// Matches pure white only: a pixel blended at an edge, say 254 in one channel, is neither White
// nor Black, so the glyph tests fail on it.
bool White(const wxImage& img, int x, int y) {
    return img.GetRed(x, y) == 255 && img.GetGreen(x, y) == 255 && img.GetBlue(x, y) == 255;
}
bool Black(const wxImage& img, int x, int y) {
    return img.GetRed(x, y) == 0 && img.GetGreen(x, y) == 0 && img.GetBlue(x, y) == 0;
}

TEST(SkinArtTest, CloseGlyphIsAWhiteCrossOnBlack) {
    QH_REQUIRE_TOOLKIT();
    const wxImage img = qh::ui::MakeCloseGlyph().ConvertToImage();
    // Fatal on purpose: the fixed coordinates below would fall outside a smaller image.
    ASSERT_EQ(img.GetSize(), wxSize(12, 12));
    // Both diagonals white near the centre and the ends, the middle of each side black.
    for (int d : {3, 5, 6, 8}) {
        // With 11 - d the mirror column, d = 5 and 6 cover the 2x2 centre where the strokes cross,
        // while 3 and 8 lie further out on both diagonals.
        EXPECT_TRUE(White(img, d, d)) << d;
        EXPECT_TRUE(White(img, 11 - d, d)) << d;
    }
    for (const wxPoint p : {wxPoint(6, 0), wxPoint(0, 6), wxPoint(11, 6), wxPoint(6, 11),
                            wxPoint(0, 0), wxPoint(11, 11)})
        EXPECT_TRUE(Black(img, p.x, p.y)) << p.x << ", " << p.y;
}

TEST(SkinArtTest, MinimizeGlyphIsABarSixByTwoNearTheBottom) {
    QH_REQUIRE_TOOLKIT();
    const wxImage img = qh::ui::MakeMinimizeGlyph().ConvertToImage();
    ASSERT_EQ(img.GetSize(), wxSize(12, 12));
    // The bounds start outside the image, so the first white pixel replaces all four; with none
    // found the width comes to -1 - 12 + 1 = -12 and fails.
    int white = 0, top = 12, bottom = -1, left = 12, right = -1;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            if (White(img, x, y)) {
                ++white;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            } else {
                EXPECT_TRUE(Black(img, x, y)) << x << ", " << y;
            }
        }
    // Twelve white pixels within a 6 by 2 box fill it, so the three checks together prove a solid
    // bar.
    EXPECT_EQ(white, 12);
    EXPECT_EQ(right - left + 1, 6);
    EXPECT_EQ(bottom - top + 1, 2);
    EXPECT_GE(top, 7) << "near the bottom";
}

TEST(SkinArtTest, LogoIsGrey) {
    QH_REQUIRE_TOOLKIT();
    const wxImage img = qh::ui::MakeLogo().ConvertToImage();
    ASSERT_EQ(img.GetSize(), wxSize(16, 16));
    int lit = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(img.GetRed(x, y), img.GetGreen(x, y));
            EXPECT_EQ(img.GetRed(x, y), img.GetBlue(x, y));
            // Red alone serves as the brightness, since the checks above hold the three channels
            // equal.
            lit += img.GetRed(x, y) > 64;
        }
    EXPECT_GT(lit, 16) << "something to see";
}

TEST(SkinArtTest, IconComesAtEverySizeAndTheWindowWearsIt) {
    QH_REQUIRE_TOOLKIT();
    const wxIconBundle icons = qh::ui::MakeAppIcon();
    ASSERT_EQ(icons.GetIconCount(), 4u);
    for (int size : {16, 32, 48, 128}) {
        // Without a fallback the bundle can't answer with an icon of another size, so each size
        // must really be in it.
        const wxIcon icon = icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
        ASSERT_TRUE(icon.IsOk()) << size;
        EXPECT_EQ(icon.GetSize(), wxSize(size, size));
        const wxImage img = qh::ui::MakeAppIconImage(size);
        ASSERT_TRUE(img.HasAlpha());
        EXPECT_EQ(img.GetAlpha(0, 0), 0) << "round: the corners are clear";
        // Halfway from the centre to the top edge: (8, 4) at size 16, (64, 32) at 128.
        EXPECT_EQ(img.GetAlpha(size / 2, size / 2 - size / 4), 255);
    }

    // Declared before the dialog, so it is destroyed after it.
    qh::CSimulatedWaveInDriver driver{{qh::SimDeviceConfig{}}};
    CRecorderDlg dlg(driver);
    EXPECT_EQ(dlg.GetIcons().GetIconCount(), 4u);
    EXPECT_TRUE(dlg.GetIcons().GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).IsOk());
}

}  // namespace

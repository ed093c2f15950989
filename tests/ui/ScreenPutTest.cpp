// The live images put straight onto the screen, read back from the display server (X: the
// root window; Wayland: the compositor's screenshot): the view must show exactly its latest
// frame, frame after frame, with no allocation per frame, through another window passing over
// it, and leave the screen when the view is hidden. Runs once per display.
#include <unistd.h>
#include <wx/frame.h>

#include <memory>

#include "display/Raster.h"
#include "tests/support/TestDisplay.h"
#include "tests/ui/AllocationCount.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DisplayView.h"

using qh::CRaster;

using qh::ui::CDisplayView;

namespace {

using qh::test::Picture;
using qh::test::ScreenRect;
using qh::test::TestDisplay;

constexpr int kWidth = 50, kHeight = 40;
const wxSize kFrameSize(200, 150);

// A pattern in which every pixel differs from its neighbours, in 0x00BBGGRR.
COLORREF Pattern(int x, int y, int seed) {
    return RGB((x * 7 + seed) & 0xFF, (y * 5 + seed * 3) & 0xFF, (x * y + seed) & 0xFF);
}

class ScreenPutTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_TOOLKIT();
        QH_REQUIRE_DISPLAY_TOOLS();
        m_title = "screenput-" + std::to_string(getpid());
        m_frame = NewFrame(m_title, *wxBLACK);
        m_view = new CDisplayView(m_frame, wxPoint(30, 20), kWidth, kHeight);
        ASSERT_TRUE(m_raster.Create(kWidth, kHeight));
        qh::test::Pump(3000, [&] { return m_view->IsShownOnScreen() && !Place().id.empty(); });
        qh::test::Pump(200);
    }
    void TearDown() override {
        if (m_frame != nullptr)
            m_frame->Destroy();
        qh::test::Pump(100);
    }

    // A plain window of a fixed size (so that a tiling compositor floats it).
    static wxFrame* NewFrame(const std::string& title, const wxColour& colour) {
        auto* f = new wxFrame(nullptr, wxID_ANY, title, wxPoint(40, 40), kFrameSize,
                              wxBORDER_NONE | wxFRAME_NO_TASKBAR);
        f->SetSizeHints(kFrameSize, kFrameSize);
        f->SetBackgroundColour(colour);
        f->Show();
        return f;
    }

    qh::test::TestWindow Place() {
        for (const qh::test::TestWindow& w : TestDisplay().Windows(getpid()))
            if (w.title == m_title)
                return w;
        return {};
    }

    void ShowFrame(int seed) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                m_raster.Row(y)[x] = Pattern(x, y, seed);
        m_view->ShowFrame(m_raster);
    }

    // The view's area on the screen, in its logical pixels (a scaled screen is sampled at
    // each logical pixel's top-left screen pixel, after checking the square is one colour).
    // Returns how many pixels differ from the frame of the seed; -1 when it cannot be read.
    int WrongPixels(int seed, int* unsharp = nullptr) {
        qh::test::Pump(150);  // the requests out, the compositor's next output frame
        const qh::test::TestWindow w = Place();
        if (w.id.empty())
            return -1;
        const int scale = w.place.width / kFrameSize.x;
        const wxPoint at = m_view->GetPosition();
        const ScreenRect area{w.place.x + at.x * scale, w.place.y + at.y * scale, kWidth * scale,
                              kHeight * scale};
        Picture pic;
        if (scale < 1 || !TestDisplay().Grab(area, &pic) || pic.width != area.width ||
            pic.height != area.height)
            return -1;
        int wrong = 0, blurred = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const COLORREF c = Pattern(x, y, seed);
                const unsigned char* p = pic.At(x * scale, y * scale);
                wrong += p[0] != (c & 0xFF) || p[1] != ((c >> 8) & 0xFF) ||
                         p[2] != ((c >> 16) & 0xFF);
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const unsigned char* q = pic.At(x * scale + dx, y * scale + dy);
                        blurred += q[0] != p[0] || q[1] != p[1] || q[2] != p[2];
                    }
            }
        if (unsharp != nullptr)
            *unsharp = blurred;
        return wrong;
    }

    std::string m_title;
    wxFrame* m_frame = nullptr;
    CDisplayView* m_view = nullptr;
    CRaster m_raster;
};

TEST_F(ScreenPutTest, EachFrameIsOnTheScreenExactlyWithoutAllocating) {
    ShowFrame(1);
    EXPECT_TRUE(m_view->IsDirect()) << "on " << TestDisplay().Name();
    EXPECT_EQ(WrongPixels(1), 0);
    // Frames at the display's pace keep coming, each one whole; after the first (which makes
    // what the way onto the screen needs) none keeps memory. X's library writes into its
    // output buffer; Wayland's client library marshals each request (attach, damage, commit)
    // through two blocks it frees at once: nothing more may be allocated than that.
    const long perFrame = qh::test::OnWayland() ? 3 * 2 : 0;
    long made = 0, kept = 0;
    for (int seed = 2; seed <= 41; ++seed) {
        const qh::test::Allocations a = qh::test::AllocationsDuring([&] { ShowFrame(seed); });
        made += a.made;
        kept += a.made - a.freed;
        qh::test::Pump(50);
        if (seed % 10 == 0) {
            EXPECT_EQ(WrongPixels(seed), 0) << "frame " << seed;
        }
    }
    if (qh::test::CountingAllocations()) {
        EXPECT_LE(made, 40 * perFrame) << "in 40 frames";
        EXPECT_EQ(kept, 0) << "in 40 frames";
    }
    // What the window paints itself (its exposures, the tests' bitmap) is the latest frame.
    const wxImage image = m_view->Bitmap().ConvertToImage();
    int wrongBitmap = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const COLORREF c = Pattern(i % kWidth, i / kWidth, 41);
        wrongBitmap += image.GetRed(i % kWidth, i / kWidth) != (c & 0xFF) ||
                       image.GetGreen(i % kWidth, i / kWidth) != ((c >> 8) & 0xFF) ||
                       image.GetBlue(i % kWidth, i / kWidth) != ((c >> 16) & 0xFF);
    }
    EXPECT_EQ(wrongBitmap, 0);
}

TEST_F(ScreenPutTest, TheLatestFrameSurvivesAWindowPassingOverIt) {
    ShowFrame(1);
    ShowFrame(2);
    ASSERT_EQ(WrongPixels(2), 0);
    // Another window of the same size over it (a compositor places it where it likes; the same
    // size puts it at the same place) and away again.
    wxFrame* cover = NewFrame("cover", *wxWHITE);
    qh::test::Pump(3000, [&] { return cover->IsShownOnScreen(); });
    qh::test::Pump(300);
    cover->Destroy();
    qh::test::Pump(300);
    EXPECT_EQ(WrongPixels(2), 0) << "after the exposure";
}

TEST_F(ScreenPutTest, AHiddenViewLeavesTheScreenAndComesBackWithTheNextFrame) {
    ShowFrame(3);
    ASSERT_EQ(WrongPixels(3), 0);
    m_view->Hide();
    qh::test::Pump(200);
    // Where it was, the window's own black.
    EXPECT_GT(WrongPixels(3), kWidth * kHeight * 9 / 10) << "hidden";
    m_view->wxWindow::Show(true);
    qh::test::Pump(200);
    ShowFrame(4);
    EXPECT_EQ(WrongPixels(4), 0) << "shown again";
}

TEST_F(ScreenPutTest, AtScaleTwoEachPixelIsASharpSquare) {
    if (!qh::test::OnWayland())
        GTEST_SKIP() << "X takes its scale from GDK_SCALE at start-up (the program tests "
                        "cover it)";
    ShowFrame(5);
    ASSERT_EQ(WrongPixels(5), 0);
    TestDisplay().SetScale(2);
    // The window's surface learns the new scale from the compositor.
    qh::test::Pump(3000, [&] { return m_frame->GetContentScaleFactor() == 2.0; });
    qh::test::Pump(300);
    ShowFrame(6);
    int unsharp = -1;
    const int wrong = WrongPixels(6, &unsharp);
    TestDisplay().SetScale(1);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(unsharp, 0);
    qh::test::Pump(3000, [&] { return m_frame->GetContentScaleFactor() == 1.0; });
}

}  // namespace

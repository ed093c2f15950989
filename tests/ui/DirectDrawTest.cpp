// The live images and the duration text go straight onto the screen: what the X server shows
// must be exactly the frame (both with shared memory and through the socket), must survive an
// exposure, and the duration text must look like the toolkit's own label.
#include <gdk/gdk.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "display/Raster.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DirectPut.h"
#include "ui/DisplayView.h"
#include "ui/DurationLabel.h"

using qh::CRaster;

using qh::ui::CDirectPut;
using qh::ui::CDisplayView;
using qh::ui::CDurationLabel;

namespace {

// The screen's pixels over w (0x00RRGGBB), after the server has drawn everything asked of it.
std::vector<std::uint32_t> Grab(wxWindow* w) {
    gdk_display_sync(gdk_display_get_default());
    const wxPoint at = w->GetScreenPosition();
    const wxSize size = w->GetSize();
    GdkPixbuf* pb =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), at.x, at.y, size.x, size.y);
    std::vector<std::uint32_t> out;
    if (pb == nullptr)
        return out;
    const int n = gdk_pixbuf_get_n_channels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x) {
            const guchar* p = px + y * stride + x * n;
            out.push_back((std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]);
        }
    g_object_unref(pb);
    return out;
}

// A pattern in which every pixel differs from its neighbours, in 0x00BBGGRR.
COLORREF Pattern(int x, int y, int seed) {
    return RGB((x * 7 + seed) & 0xFF, (y * 5 + seed * 3) & 0xFF, (x * y + seed) & 0xFF);
}
std::uint32_t AsScreen(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

class DirectDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        QH_REQUIRE_TOOLKIT();
        m_frame = new wxFrame(nullptr, wxID_ANY, "direct", wxPoint(40, 40), wxSize(320, 240));
        m_frame->SetBackgroundColour(*wxBLACK);
        m_frame->Show();
        qh::test::Pump(2000, [&] { return m_frame->IsShownOnScreen(); });
        qh::test::Pump(100);
    }
    void TearDown() override {
        if (m_frame != nullptr)
            m_frame->Destroy();
        qh::test::Pump(50);
    }
    wxFrame* m_frame = nullptr;
};

TEST_F(DirectDrawTest, PutImagesAreOnTheScreenExactly) {
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared memory" : "through the socket");
        auto* w = new wxWindow(m_frame, wxID_ANY, wxPoint(10, 20), wxSize(37, 23));
        qh::test::Pump(2000, [&] { return w->IsShownOnScreen(); });
        qh::test::Pump(50);
        CDirectPut put;
        ASSERT_TRUE(put.Attach(w, 37, 23, shared));
        EXPECT_EQ(put.UsesSharedMemory(), shared);
        // Several frames, so that with two buffers each is shown and written again.
        for (int seed = 1; seed <= 3; ++seed) {
            std::uint32_t* px = put.Pixels();
            for (int y = 0; y < 23; ++y)
                for (int x = 0; x < 37; ++x)
                    px[y * 37 + x] = AsScreen(Pattern(x, y, seed));
            put.Put();
            // The put leaves on a connection of its own: the server takes it in its own time
            // relative to the toolkit's connection that grabs, so the grab waits for it.
            int wrong = -1;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (wrong != 0 && std::chrono::steady_clock::now() < end) {
                const std::vector<std::uint32_t> screen = Grab(w);
                ASSERT_EQ(screen.size(), 37u * 23u);
                wrong = 0;
                for (int i = 0; i < 37 * 23; ++i)
                    wrong += screen[i] != put.Shown()[i] ||
                             screen[i] != AsScreen(Pattern(i % 37, i / 37, seed));
                if (wrong != 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(wrong, 0) << "frame " << seed;
        }
        w->Destroy();
        qh::test::Pump(50);
    }
}

TEST_F(DirectDrawTest, AViewKeepsItsLatestFrameThroughAnExposure) {
    auto* view = new CDisplayView(m_frame, wxPoint(30, 30), 50, 40);
    qh::test::Pump(2000, [&] { return view->IsShownOnScreen(); });
    qh::test::Pump(50);
    CRaster raster;
    ASSERT_TRUE(raster.Create(50, 40));
    for (int seed = 1; seed <= 2; ++seed) {
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 50; ++x)
                raster.Row(y)[x] = Pattern(x, y, seed);
        view->ShowFrame(raster);
    }
    auto expectLatest = [&](const char* when) {
        const std::vector<std::uint32_t> screen = Grab(view);
        ASSERT_EQ(screen.size(), 50u * 40u) << when;
        int wrong = 0;
        for (int i = 0; i < 50 * 40; ++i)
            wrong += screen[i] != AsScreen(Pattern(i % 50, i / 50, 2));
        EXPECT_EQ(wrong, 0) << when;
        const wxImage image = view->Bitmap().ConvertToImage();
        int wrongBitmap = 0;
        for (int i = 0; i < 50 * 40; ++i) {
            const COLORREF c = Pattern(i % 50, i / 50, 2);
            wrongBitmap += image.GetRed(i % 50, i / 50) != (c & 0xFF) ||
                           image.GetGreen(i % 50, i / 50) != ((c >> 8) & 0xFF) ||
                           image.GetBlue(i % 50, i / 50) != ((c >> 16) & 0xFF);
        }
        EXPECT_EQ(wrongBitmap, 0) << when << ": the picture last shown";
    };
    expectLatest("shown");
    // Another window over it and away again: the toolkit repaints the area by itself.
    auto* cover =
        new wxFrame(nullptr, wxID_ANY, "cover", m_frame->GetScreenPosition(), wxSize(320, 240));
    cover->SetBackgroundColour(*wxWHITE);
    cover->Show();
    qh::test::Pump(2000, [&] { return cover->IsShownOnScreen(); });
    qh::test::Pump(100);
    cover->Destroy();
    qh::test::Pump(300);
    expectLatest("exposed");
}

TEST_F(DirectDrawTest, TheDurationLooksLikeTheToolkitsLabel) {
    wxFont font(wxFontInfo(wxSize(0, 20)).Family(wxFONTFAMILY_SWISS));
    auto* plain = new wxStaticText(m_frame, wxID_ANY, "00:01:02:345", wxPoint(10, 10),
                                   wxSize(150, 28), wxST_NO_AUTORESIZE | wxALIGN_LEFT);
    auto* label = new CDurationLabel(m_frame, wxID_ANY, "00:00:00:000", wxPoint(10, 60),
                                     wxSize(150, 28), wxST_NO_AUTORESIZE | wxALIGN_LEFT);
    for (wxWindow* w : {static_cast<wxWindow*>(plain), static_cast<wxWindow*>(label)}) {
        w->SetFont(font);
        w->SetBackgroundColour(*wxBLACK);
        w->SetForegroundColour(*wxWHITE);
    }
    qh::test::Pump(2000, [&] { return label->IsShownOnScreen(); });
    qh::test::Pump(100);
    label->SetLabel("00:01:02:345");
    EXPECT_TRUE(label->ShowsImage());
    EXPECT_EQ(label->GetLabel(), "00:01:02:345");
    qh::test::Pump(100);
    const std::vector<std::uint32_t> expected = Grab(plain);
    const std::vector<std::uint32_t> shown = Grab(label);
    ASSERT_EQ(expected.size(), shown.size());
    // Same characters at the same places; antialiased edges may differ a little, as the
    // toolkit places characters at fractions of a pixel.
    int ink = 0, far = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const int a = expected[i] & 0xFF, b = shown[i] & 0xFF;
        ink += a > 128;
        far += std::abs(a - b) > 128;
    }
    EXPECT_GT(ink, 100);
    EXPECT_LT(far, ink / 10) << "of " << ink << " lit pixels";

    // A character that was not rendered beforehand: the toolkit's label shows the text.
    label->SetLabel("stopped");
    EXPECT_FALSE(label->ShowsImage());
    EXPECT_EQ(label->GetLabel(), "stopped");
    // And a new look goes back to the toolkit until the next text, which is drawn in it.
    label->SetLabel("00:00:01:000");
    EXPECT_TRUE(label->ShowsImage());
    label->SetForegroundColour(*wxRED);
    EXPECT_FALSE(label->ShowsImage());
    label->SetLabel("00:00:01:050");
    EXPECT_TRUE(label->ShowsImage());
    qh::test::Pump(100);
    int red = 0;
    for (std::uint32_t p : Grab(label))
        red += (p >> 16) > 128 && (p & 0xFF) < 64;
    EXPECT_GT(red, 50);
}

}  // namespace

// What the toolkit repaints of the main window by itself while a recording runs: nothing, not
// even for the record square's blink once a second (the live views and the square are put onto
// the screen directly; a repaint of them by the toolkit is wasted work on both sides of the
// display connection and wakes the UI thread). Alone on the display: another window passing over ours would
// cause exposures, which repaint everything under them, rightly.
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "capture/SimulatedWaveIn.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/DisplayView.h"
#include "ui/RecordMark.h"
#include "ui/RecorderDlg.h"

using qh::CRecorderDlg;

using qh::test::CTestModalHook;

using qh::ui::CDisplayView;

namespace {

// The record square's blink goes onto the screen without the toolkit: neither the window nor any
// of its live views (the meter, the spectrum, the square) is repainted for it.
TEST(RepaintTest, TheBlinkRepaintsNothing) {
    QH_REQUIRE_TOOLKIT();
    CTestModalHook guard(__FILE__, __LINE__, "no dialog expected");
    char tmpl[] = "/tmp/qh-ui-repaint.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    qh::CSimulatedWaveInDriver driver{{qh::SimDeviceConfig{}}};
    driver.Device(0).signal = qh::SimSignal::Sine;
    driver.Device(0).pacing = qh::SimPacing::RealTime;
    {
        CRecorderDlg dlg(driver);
        // The window's first paint, whole, before anything is judged: on a loaded machine it
        // may come seconds after the window is shown.
        int firstPaints = 0;
        dlg.Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
            ++firstPaints;
            e.Skip();
        });
        dlg.Show();
        dlg.Raise();
        qh::test::Pump(10000, [&] { return dlg.IsShownOnScreen() && firstPaints > 0; });
        ASSERT_NE(dlg.MeterView(), nullptr);
        dlg.m_editPath->SetValue(wxString::FromUTF8(dir + "/blink"));
        dlg.OnRecord();
        ASSERT_EQ(dlg.m_state.m_bRecording, 1);
        // The theme's fade of the controls that recording disables is over by then.
        qh::test::Pump(1000);

        // Repaints since the last flip of the indicator. A status line whose text changed is
        // repainted, rightly: on a loaded machine the simulated device may lose frames, and the
        // line then counts them; the time left follows the free space of a disk that other
        // programs write to.
        int viewPaints = 0;
        int windowPaints = 0;
        wxRect painted;
        for (CDisplayView* view : {dlg.MeterView(), dlg.SpectrumView(),
                                   static_cast<CDisplayView*>(dlg.m_pRecordMark)})
            view->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
                ++viewPaints;
                e.Skip();
            });
        dlg.Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
            if (!dlg.m_staticStatus->GetRect().Contains(dlg.GetUpdateRegion().GetBox())) {
                ++windowPaints;
                painted.Union(dlg.GetUpdateRegion().GetBox());
            }
            e.Skip();
        });
        // Every flip changes the square: were it repainted for the blink, no period between
        // two flips would pass without a repaint. What the start left to repaint (a late
        // exposure, the theme's fade of the controls that recording disables) may come a
        // second or more late on a loaded machine, so a quiet period is looked for among the
        // first several.
        bool phase = dlg.Display().IsBlinkOn();
        int flips = 0;
        bool quiet = false;
        int lastViews = 0, lastWindow = 0;
        wxRect lastPainted;
        qh::test::Pump(30000, [&] {
            if (dlg.Display().IsBlinkOn() == phase)
                return false;
            phase = !phase;
            if (++flips >= 2)  // a whole period since the previous flip
                quiet = viewPaints == 0 && windowPaints == 0;
            lastViews = viewPaints;
            lastWindow = windowPaints;
            lastPainted = painted;
            viewPaints = windowPaints = 0;
            painted = wxRect();
            return quiet || flips >= 8;
        });
        EXPECT_GE(flips, 2);
        EXPECT_TRUE(quiet) << "every period between flips repainted something; the last: "
                           << lastViews << " paints of the live views, " << lastWindow
                           << " of the window, over " << lastPainted.x << "," << lastPainted.y
                           << " " << lastPainted.width << "x" << lastPainted.height;
        dlg.OnRecord();
        EXPECT_EQ(dlg.m_state.m_bRecording, 0);
        dlg.Close();
        qh::test::Pump(100);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

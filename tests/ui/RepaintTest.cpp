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
            ++windowPaints;
            painted.Union(dlg.GetUpdateRegion().GetBox());
            e.Skip();
        });
        // Two flips of the indicator, at least: a second or two, later on a busy machine.
        const wxString statusBefore = dlg.m_staticStatus->GetLabel();
        bool statusChanged = false;
        bool phase = dlg.Display().IsBlinkOn();
        int flips = 0;
        qh::test::Pump(20000, [&] {
            statusChanged |= dlg.m_staticStatus->GetLabel() != statusBefore;
            if (dlg.Display().IsBlinkOn() != phase) {
                phase = !phase;
                ++flips;
            }
            return flips >= 2;
        });
        EXPECT_GE(flips, 2);
        // A status line whose text changed meanwhile is repainted, rightly: on a loaded machine
        // the simulated device may lose frames, and the line then counts them; the time left
        // follows the free space of a disk that other programs write to, and may change and
        // change back.
        const wxString statusAfter = dlg.m_staticStatus->GetLabel();
        if (windowPaints > 0) {
            const bool allowed = (statusChanged || statusAfter != statusBefore) &&
                                 dlg.m_staticStatus->GetRect().Contains(painted);
            EXPECT_TRUE(allowed) << "repainted " << painted.x << "," << painted.y << " "
                                 << painted.width << "x" << painted.height << "; status \""
                                 << statusBefore.utf8_string() << "\" then \""
                                 << statusAfter.utf8_string() << "\"";
        }
        EXPECT_EQ(viewPaints, 0) << "the live views were repainted by the toolkit";
        dlg.OnRecord();
        EXPECT_EQ(dlg.m_state.m_bRecording, 0);
        dlg.Close();
        qh::test::Pump(100);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace

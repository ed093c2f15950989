/*
 * Decides what happens to modal dialogs, runs the event loop for a bounded time, and copies what a
 * GTK widget draws into a wxImage. A dialog entering the hook passes the static filter first, then
 * has its message noted for a possible failure report, and then goes to the wx base hook. Both
 * painting functions only pick a widget and share one off-screen renderer.
 */
#include "tests/ui/UiTestSupport.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/window.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "ui/MessageBox.h"

using qh::ui::CMessageBox;

bool (*qh::test::CTestModalHook::s_runForReal)(wxDialog* dlg) = nullptr;

int qh::test::CTestModalHook::Enter(wxDialog* dlg) {
    if (s_runForReal != nullptr && s_runForReal(dlg))
        return wxID_NONE;
    // Should the box be unexpected, the report says what it said.
    auto* box = dynamic_cast<CMessageBox*>(dlg);
    // Reset on every entry that gets here, so a later failure cannot quote an earlier box.
    m_shownText = box != nullptr ? box->GetMessage() : wxString();
    const int rc = wxTestingModalHook::Enter(dlg);
    // wxID_NONE would make wx show the dialog and block, so it becomes Cancel.
    return rc == wxID_NONE ? wxID_CANCEL : rc;
}

void qh::test::CTestModalHook::ReportFailure(const wxString& msg) {
    if (m_shownText.empty())
        ADD_FAILURE() << msg.utf8_str();
    else
        ADD_FAILURE() << msg.utf8_str() << " It said: \"" << m_shownText.utf8_str() << "\"";
}

namespace qh::test {

// Running out of time is not reported, so callers check their condition again afterwards.
void Pump(int ms, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        if (done && done())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

namespace {
wxImage Painted(GtkWidget* widget) {
    if (widget == nullptr)
        return wxImage();
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, a.width, a.height);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    wxImage image(a.width, a.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            // Pixels are native-endian words with the top byte unused: 0x00FF8000 gives 255, 128,
            // 0. Rows are stride bytes apart.
            const std::uint32_t px = reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
            image.SetRGB(x, y, (px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
        }
    cairo_surface_destroy(surface);
    return image;
}
}  // namespace

wxImage PaintedClient(wxWindow* topLevel) {
    return Painted(topLevel->m_wxwindow);
}

wxImage PaintedLabelOf(wxWindow* control) {
    GtkWidget* widget = control->m_widget;
    return Painted(GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : widget);
}

}  // namespace qh::test

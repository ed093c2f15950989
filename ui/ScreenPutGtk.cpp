// GTK: X (shared-memory images onto the view's own X window) or Wayland (a sub-surface of the
// window's surface), whichever the toolkit talks to.
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gdk/gdkwayland.h>
#include <wx/window.h>

#include "ui/DirectPut.h"
#include "ui/ScreenPut.h"
#include "ui/WaylandPut.h"

bool qh::ui::ScreenPutReady(wxWindow* w) {
    // After the first repaint the view has its window on the display.
    return w != nullptr && w->IsShownOnScreen() && w->GTKGetDrawingWindow() != nullptr;
}

std::unique_ptr<qh::ui::IScreenPut> qh::ui::MakeScreenPut(wxWindow* w, int nWidth, int nHeight) {
    GdkWindow* gdkWindow = w->GTKGetDrawingWindow();
    if (gdkWindow == nullptr)
        return nullptr;
    GdkDisplay* display = gdk_window_get_display(gdkWindow);
    if (GDK_IS_X11_DISPLAY(display)) {
        auto put = std::make_unique<CDirectPut>();
        if (put->Attach(w, nWidth, nHeight))
            return put;
    } else if (GDK_IS_WAYLAND_DISPLAY(display)) {
        auto put = std::make_unique<CWaylandPut>();
        if (put->Attach(w, nWidth, nHeight))
            return put;
    }
    return nullptr;
}

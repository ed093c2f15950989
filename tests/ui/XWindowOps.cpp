/*
 * Acts on a wxWindow's native X window through GDK's own display connection, so the requests reach
 * the X server as ordinary protocol traffic. Each operation passes a lambda to OnXWindow, which
 * finds the display and window id and flushes afterwards.
 */
#include "tests/ui/XWindowOps.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/window.h>

namespace qh::test {

namespace {
template <typename F>
void OnXWindow(wxWindow* w, F f) {
    GdkWindow* gw = gtk_widget_get_window(w->GetHandle());
    // An unrealized widget has no GdkWindow, and another GDK backend has no X id; the operation is
    // then silently skipped.
    if (gw == nullptr || !GDK_IS_X11_WINDOW(gw))
        return;
    Display* x = GDK_WINDOW_XDISPLAY(gw);
    f(x, GDK_WINDOW_XID(gw));
    XFlush(x);
}
}  // namespace

void UnmapFromOutside(wxWindow* topLevel) {
    OnXWindow(topLevel, [](Display* x, Window id) { XUnmapWindow(x, id); });
}

void MapFromOutside(wxWindow* topLevel) {
    OnXWindow(topLevel, [](Display* x, Window id) { XMapWindow(x, id); });
}

void FocusFromOutside(wxWindow* topLevel) {
    OnXWindow(topLevel, [](Display* x, Window id) {
        XRaiseWindow(x, id);
        // The server answers BadMatch for a window that is not viewable, so map it first.
        XSetInputFocus(x, id, RevertToParent, CurrentTime);
    });
}

void PressKeys(wxWindow* anyWindow, const char* keysym, int times) {
    OnXWindow(anyWindow,
              [keysym, times](Display* x, Window) {
                  const KeyCode code = XKeysymToKeycode(x, XStringToKeysym(keysym));
                  for (int i = 0; i < times; ++i) {
                      XTestFakeKeyEvent(x, code, True, CurrentTime);
                      XTestFakeKeyEvent(x, code, False, CurrentTime);
                  }
                  // Unlike the flush, this waits until the server has processed every request:
                  // times = 3 means six key events.
                  XSync(x, False);
              });
}

}  // namespace qh::test

#include "ui/GtkHooks.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <wx/toplevel.h>

namespace qh::ui {

namespace {
// Sizes come from the template; the theme's generous minimums would overflow them (GTK then
// warns and clips). Spacing inside the controls shrinks to what small dialog fonts need.
constexpr char kCompactCss[] = R"css(
button { min-height: 0; min-width: 0; padding: 0 2px; }
entry { min-height: 0; padding: 0 3px; }
radiobutton, checkbutton { min-height: 0; padding: 0; }
radio, check { min-width: 10px; min-height: 10px; margin: 0 3px 0 0; padding: 0; }
radiobutton label, checkbutton label { padding: 0; margin: 0; }
)css";
}  // namespace

void InstallCompactControlStyle() {
    static bool s_installed = false;
    if (s_installed)
        return;
    // Without a screen the flag stays false, so a call made before the display is open does not
    // use up the one installation.
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr)
        return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCompactCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen holds its own reference to the provider; this drops the one from
    // gtk_css_provider_new.
    g_object_unref(css);
    s_installed = true;
}

double FontResolution() {
    GdkScreen* screen = gdk_screen_get_default();
    // GDK also answers -1 when no resolution has been set, so a missing screen and an unset value
    // both end at 96.
    const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
    return dpi > 0.0 ? dpi : 96.0;
}

bool FontFamilyInstalled(const char* family) {
    // Fontconfig, not the toolkit's family list: that one hides faces such as "DejaVu Sans
    // Condensed" inside their main family, yet the toolkit finds them by this name.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    // Listing, not matching: FcFontMatch would offer its nearest substitute for an unknown name,
    // while a list holds only fonts that fit the pattern and is empty for such a name. The null
    // configuration means the current one.
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    const bool found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

void MakeTaskBarWindow(wxTopLevelWindow* w) {
    GtkWindow* gw = GTK_WINDOW(w->GetHandle());
    if (gw == nullptr)
        return;
    // Window managers commonly leave windows hinted as dialogs out of the task bar, so the type
    // changes along with the two skip flags.
    gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_skip_taskbar_hint(gw, FALSE);
    gtk_window_set_skip_pager_hint(gw, FALSE);
}

void BeginMoveDrag(wxTopLevelWindow* w, const wxPoint& screenPos) {
    GtkWindow* gw = GTK_WINDOW(w->GetHandle());
    if (gw == nullptr)
        return;
    // The window manager takes the drag over from here. It is given the time of the event being
    // handled, so the call belongs inside the handler of the button press; outside an event GTK
    // has only GDK_CURRENT_TIME to offer.
    gtk_window_begin_move_drag(gw, 1, screenPos.x, screenPos.y, gtk_get_current_event_time());
}

}  // namespace qh::ui

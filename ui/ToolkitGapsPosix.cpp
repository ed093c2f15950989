#include "ui/ToolkitGaps.h"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <initializer_list>
#include <string>
#include <vector>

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
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr)
        return;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCompactCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    s_installed = true;
}

double FontResolution() {
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
    return dpi > 0.0 ? dpi : 96.0;
}

bool FontFamilyInstalled(const char* family) {
    // Fontconfig, not the toolkit's family list: that one hides faces such as "DejaVu Sans
    // Condensed" inside their main family, yet the toolkit finds them by this name.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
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
    gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_skip_taskbar_hint(gw, FALSE);
    gtk_window_set_skip_pager_hint(gw, FALSE);
}

namespace {
struct VisibilityWatch {
    VisibilityHandler pfn;
    void* pUser;
};

bool Hidden(GtkWidget* widget) {
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (gdkWindow == nullptr)
        return true;
    const GdkWindowState state = gdk_window_get_state(gdkWindow);
    return (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
}
}  // namespace

void WatchVisibility(wxTopLevelWindow* w, VisibilityHandler pfn, void* pUser) {
    GtkWidget* widget = w->GetHandle();
    if (widget == nullptr || pfn == nullptr)
        return;
    auto* watch = new VisibilityWatch{pfn, pUser};
    g_object_set_data_full(G_OBJECT(widget), "qh-visibility-watch", watch,
                           [](gpointer p) { delete static_cast<VisibilityWatch*>(p); });
    // The toolkit handles each event as well (FALSE).
    g_signal_connect(widget, "map-event", G_CALLBACK(+[](GtkWidget* wd, GdkEvent*, gpointer d) {
                         auto* watch = static_cast<VisibilityWatch*>(d);
                         watch->pfn(watch->pUser, Hidden(wd));
                         return FALSE;
                     }),
                     watch);
    g_signal_connect(widget, "unmap-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) {
                         auto* watch = static_cast<VisibilityWatch*>(d);
                         watch->pfn(watch->pUser, true);
                         return FALSE;
                     }),
                     watch);
    g_signal_connect(widget, "window-state-event",
                     G_CALLBACK(+[](GtkWidget* wd, GdkEventWindowState* e, gpointer d) {
                         auto* watch = static_cast<VisibilityWatch*>(d);
                         const bool gone =
                             (e->new_window_state &
                              (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) != 0;
                         watch->pfn(watch->pUser, gone || !gtk_widget_get_mapped(wd));
                         return FALSE;
                     }),
                     watch);
}

void BeginMoveDrag(wxTopLevelWindow* w, const wxPoint& screenPos) {
    GtkWindow* gw = GTK_WINDOW(w->GetHandle());
    if (gw == nullptr)
        return;
    gtk_window_begin_move_drag(gw, 1, screenPos.x, screenPos.y, gtk_get_current_event_time());
}

namespace {
constexpr char kTipWindowKey[] = "qh-tooltip-window";
constexpr char kTipCssKey[] = "qh-tooltip-css";

std::string Hex(const wxColour& c) {
    return c.GetAsString(wxC2S_HTML_SYNTAX).utf8_string();
}

// Puts the widget's current tooltip text into its own tooltip window just before GTK shows it.
gboolean OnQueryTooltip(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer window) {
    gchar* text = gtk_widget_get_tooltip_text(widget);
    const bool any = text != nullptr && *text != '\0';
    if (any)
        gtk_label_set_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(window))), text);
    g_free(text);
    return any ? TRUE : FALSE;
}

void OnTipOwnerDestroyed(GtkWidget*, gpointer window) {
    gtk_widget_destroy(GTK_WIDGET(window));
}
}  // namespace

void SetToolTipColours(wxWindow* w, const wxColour& background, const wxColour& text) {
    GtkWidget* widget = w->m_widget;
    if (widget == nullptr)
        return;
    auto* window = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), kTipWindowKey));
    if (window == nullptr) {
        window = gtk_window_new(GTK_WINDOW_POPUP);
        gtk_widget_set_name(window, "gtk-tooltip");  // the theme's tooltip shape and padding
        GtkWidget* label = gtk_label_new(nullptr);
        gtk_widget_set_margin_start(label, 4);
        gtk_widget_set_margin_end(label, 4);
        gtk_widget_set_margin_top(label, 2);
        gtk_widget_set_margin_bottom(label, 2);
        gtk_container_add(GTK_CONTAINER(window), label);
        gtk_widget_show(label);
        g_object_set_data(G_OBJECT(widget), kTipWindowKey, window);
        gtk_widget_set_tooltip_window(widget, GTK_WINDOW(window));
        g_signal_connect(widget, "query-tooltip", G_CALLBACK(OnQueryTooltip), window);
        g_signal_connect(widget, "destroy", G_CALLBACK(OnTipOwnerDestroyed), window);
    }
    // One style per tooltip window, reloaded on every change of colour.
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(window), kTipCssKey));
    if (provider == nullptr) {
        provider = gtk_css_provider_new();
        for (GtkWidget* part : {window, gtk_bin_get_child(GTK_BIN(window))})
            gtk_style_context_add_provider(gtk_widget_get_style_context(part),
                                           GTK_STYLE_PROVIDER(provider),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        g_object_set_data_full(G_OBJECT(window), kTipCssKey, provider, g_object_unref);
    }
    const std::string css = "* { background-color: " + Hex(background) +
                            "; background-image: none; color: " + Hex(text) + "; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

wxColour GetToolTipBackground(wxWindow* w) {
    GtkWidget* widget = w->m_widget;
    auto* window = widget != nullptr
                       ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(widget), kTipWindowKey))
                       : nullptr;
    if (window == nullptr)
        return wxColour();
    GtkStyleContext* ctx = gtk_widget_get_style_context(window);
    GdkRGBA* rgba = nullptr;
    gtk_style_context_get(ctx, gtk_style_context_get_state(ctx), "background-color", &rgba,
                          nullptr);
    wxColour c;
    if (rgba != nullptr) {
        c = wxColour(static_cast<unsigned char>(rgba->red * 255 + 0.5),
                     static_cast<unsigned char>(rgba->green * 255 + 0.5),
                     static_cast<unsigned char>(rgba->blue * 255 + 0.5));
        gdk_rgba_free(rgba);
    }
    return c;
}

void ResetSharedCursor(wxWindow* w) {
    GtkWidget* widget = w->m_widget;
    if (widget == nullptr || gtk_widget_get_has_window(widget))
        return;
    GdkWindow* shared = gtk_widget_get_window(widget);
    if (shared != nullptr)
        gdk_window_set_cursor(shared, nullptr);
}

void SendEveryMotion(wxWindow* w) {
    if (w->m_widget == nullptr || gtk_widget_get_has_window(w->m_widget))
        return;
    wxWindow* parent = w->GetParent();
    GtkWidget* owner = parent != nullptr ? parent->m_wxwindow : nullptr;
    if (owner == nullptr)
        return;
    const int hint = GDK_POINTER_MOTION_HINT_MASK;
    if (GdkWindow* shared = gtk_widget_get_window(owner))
        gdk_window_set_events(shared,
                              static_cast<GdkEventMask>(gdk_window_get_events(shared) & ~hint));
    else  // not realized yet: its window will be made with the mask the widget asks for
        gtk_widget_set_events(owner, gtk_widget_get_events(owner) & ~hint);
}

void KeepOutOfModalGrab(wxTopLevelWindow* w) {
    GtkWindow* gw = GTK_WINDOW(w->GetHandle());
    if (gw == nullptr)
        return;
    GtkWindowGroup* group = gtk_window_group_new();
    gtk_window_group_add_window(group, gw);
    g_object_unref(group);  // the window holds it now
}

void ShowOver(wxTopLevelWindow* w, wxWindow* owner) {
    wxWindow* top = owner != nullptr ? wxGetTopLevelParent(owner) : nullptr;
    GtkWidget* widget = w->GetHandle();
    if (widget != nullptr && top != nullptr && top->GetHandle() != nullptr)
        gtk_window_set_transient_for(GTK_WINDOW(widget), GTK_WINDOW(top->GetHandle()));
    w->Show();
}

bool IsFocusOfItsWindow(const wxWindow* w) {
    GtkWidget* widget = w->m_widget;
    return widget != nullptr && gtk_widget_is_focus(widget);
}

void IgnoreKeysPressedBeforeNow(wxTopLevelWindow* w) {
    GtkWidget* widget = w->GetHandle();
    GdkWindow* gw = widget != nullptr ? gtk_widget_get_window(widget) : nullptr;
    if (gw == nullptr)
        return;
    // Told apart by order, not by time: the display server stamps its events on a clock whose
    // base the protocol leaves open (a Wayland compositor's may be any). After a round trip,
    // every event the server sent before now has reached the toolkit's queue, behind the ones
    // already there; the key presses among them were all meant for what was on screen before
    // w. The rest goes back in its order.
    GdkDisplay* display = gdk_window_get_display(gw);
    gdk_display_sync(display);
    // A bound on what one call takes out: a server that floods the queue meanwhile cannot keep
    // it here.
    constexpr int kMaxQueued = 4096;
    std::vector<GdkEvent*> kept;
    for (int n = 0; n < kMaxQueued; ++n) {
        GdkEvent* event = gdk_display_get_event(display);
        if (event == nullptr)
            break;
        if (event->type == GDK_KEY_PRESS)
            gdk_event_free(event);
        else
            kept.push_back(event);
    }
    for (GdkEvent* event : kept) {
        gdk_display_put_event(display, event);
        gdk_event_free(event);
    }
}

void SetDisabledTextColour(wxWindow* w, const wxColour& text) {
    GtkWidget* widget = w->m_widget;
    if (widget == nullptr)
        return;
    // Above the provider that gives the control its enabled colour in every state; the label
    // inside draws the text, so it takes the rule too.
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "*:disabled { color: " + Hex(text) + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    GtkWidget* child = GTK_IS_BIN(widget) ? gtk_bin_get_child(GTK_BIN(widget)) : nullptr;
    for (GtkWidget* part : {widget, child})
        if (part != nullptr)
            gtk_style_context_add_provider(gtk_widget_get_style_context(part),
                                           GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
    g_object_unref(css);
}

void DismissPopupMenu(wxMenu& menu) {
    GtkWidget* widget = menu.m_menu;
    if (widget != nullptr && gtk_widget_get_visible(widget))
        gtk_menu_shell_cancel(GTK_MENU_SHELL(widget));
}

// GTK hints and smooths fonts as the desktop says, and its strokes are dark already.
wxFont WithSolidEdges(const wxFont& font) {
    return font;
}

}  // namespace qh::ui

// The same hooks on wxMSW, through Windows' own calls where the toolkit leaves them out. Native
// controls there take the sizes they are given and a tooltip's colours come from the system, so
// several hooks have nothing to do.
#include "ui/ToolkitGaps.h"

#include <wx/arrstr.h>
#include <wx/fontenum.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <windows.h>

#include <cstddef>

namespace qh::ui {

void InstallCompactControlStyle() {}

double FontResolution() {
    HDC dc = GetDC(nullptr);
    const int dpi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc != nullptr)
        ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96.0;
}

bool FontFamilyInstalled(const char* family) {
    return wxFontEnumerator::IsValidFacename(wxString::FromUTF8(family));
}

void MakeTaskBarWindow(wxTopLevelWindow* w) {
    HWND hwnd = static_cast<HWND>(w->GetHandle());
    if (hwnd == nullptr)
        return;
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (style | WS_EX_APPWINDOW) & ~WS_EX_TOOLWINDOW);
}

void BeginMoveDrag(wxTopLevelWindow* w, const wxPoint& screenPos) {
    HWND hwnd = static_cast<HWND>(w->GetHandle());
    if (hwnd == nullptr)
        return;
    // The system's own move loop, as a press on a caption starts it.
    if (w->HasCapture())
        w->ReleaseMouse();
    ReleaseCapture();
    SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screenPos.x, screenPos.y));
}

void SetToolTipColours(wxWindow*, const wxColour&, const wxColour&) {}

wxColour GetToolTipBackground(wxWindow*) {
    return wxColour();
}

void ResetSharedCursor(wxWindow*) {}

void SendEveryMotion(wxWindow*) {}

void KeepOutOfModalGrab(wxTopLevelWindow*) {}

void WatchVisibility(wxTopLevelWindow* w, VisibilityHandler pfn, void* pUser) {
    if (pfn == nullptr)
        return;
    w->Bind(wxEVT_ICONIZE, [w, pfn, pUser](wxIconizeEvent& e) {
        pfn(pUser, e.IsIconized() || !w->IsShown());
        e.Skip();
    });
    w->Bind(wxEVT_SHOW, [w, pfn, pUser](wxShowEvent& e) {
        pfn(pUser, !e.IsShown() || w->IsIconized());
        e.Skip();
    });
}

bool IsFocusOfItsWindow(const wxWindow* w) {
    return wxWindow::FindFocus() == w;
}

void IgnoreKeysPressedBeforeNow(wxTopLevelWindow*) {
    // The key messages already queued for this thread were meant for what was there before.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
}

void SetDisabledTextColour(wxWindow*, const wxColour&) {}

void DismissPopupMenu(wxMenu&) {
    EndMenu();
}

void ShowOver(wxTopLevelWindow* w, wxWindow* owner) {
    // An owned window stays above its owner; the toolkit still sees a window of its own.
    wxWindow* top = owner != nullptr ? wxGetTopLevelParent(owner) : nullptr;
    HWND hwnd = static_cast<HWND>(w->GetHandle());
    if (hwnd != nullptr && top != nullptr && top->GetHandle() != nullptr)
        SetWindowLongPtrW(hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(top->GetHandle()));
    w->Show();
}

wxFont WithSolidEdges(const wxFont& font) {
    // Through the toolkit's text form of the font's LOGFONT ("1;points;height;...;quality;
    // pitch;face"): its record itself is laid out for the toolkit's own character width, not
    // for this file's.
    wxArrayString fields = wxSplit(font.GetNativeFontInfoDesc(), ';', '\0');
    constexpr std::size_t kQuality = 13;
    if (fields.size() < 16 || fields[0] != "1")
        return font;
    fields[kQuality] = wxString::Format("%d", NONANTIALIASED_QUALITY);
    wxString desc = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
        desc << ';' << fields[i];
    wxFont solid;
    return solid.SetNativeFontInfo(desc) && solid.IsOk() ? solid : font;
}

}  // namespace qh::ui

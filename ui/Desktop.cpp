// The desktop's own actions for the window: its browser (ui/OpenLink, one file per system), and
// the window manager's close, iconify and move (ui/ToolkitGaps, one file per system).
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "ui/OpenLink.h"
#include "ui/RecorderServices.h"
#include "ui/ToolkitGaps.h"

namespace qh::ui {

namespace {

class CSystemDesktop : public CDesktopActions {
public:
    void OpenUrl(const std::string& url) override { qh::ui::OpenInBrowser(wxString::FromUTF8(url)); }
    void RequestClose(wxTopLevelWindow& window) override {
        window.CallAfter([&window] { window.Close(); });
    }
    void Minimize(wxTopLevelWindow& window) override { window.Iconize(true); }
    void StartMove(wxTopLevelWindow& window, const wxPoint& screen) override {
        qh::ui::BeginMoveDrag(&window, screen);
    }
    int TrackPopupMenu(wxTopLevelWindow& window, wxMenu& menu) override {
        return window.GetPopupMenuSelectionFromUser(menu);
    }
};

}  // namespace

CDesktopActions& SystemDesktop() {
    static CSystemDesktop s_desktop;
    return s_desktop;
}

}  // namespace qh::ui

// The desktop under GTK: the browser through xdg-open, and the window manager's close, iconify
// and move as GTK asks for them.
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "ui/GtkHooks.h"
#include "ui/RecorderServices.h"

namespace {

class CGtkDesktop : public CDesktopActions {
public:
    // The desktop's own choice of browser, through its URL opener. The URL is one argument of
    // an argument vector, never part of a command line, so nothing in it can reach a shell.
    void OpenUrl(const std::string& url) override {
        const char* argv[] = {"xdg-open", url.c_str(), nullptr};
        wxExecute(argv, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
    }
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
    static CGtkDesktop s_desktop;
    return s_desktop;
}

// The application object: starts the toolkit's look, shows the main window modally for the
// whole run, and ends the program when it closes.
#pragma once

#include <wx/app.h>

#include "settings/ProfileStore.h"

namespace qh {

class CRecorderApp : public wxApp {
public:
    // Runs the main window to its end, then returns false: the program ends instead of entering
    // an event loop of its own.
    bool OnInit() override;

    // True once the main window has run and closed: the run was a normal one.
    static bool RanToEnd() { return s_bRanToEnd; }

private:
    static bool s_bRanToEnd;
    // The settings file, found once at start-up; the window reads and writes through it.
    qh::CProfileStore m_store;
};

}  // namespace qh

wxDECLARE_APP(qh::CRecorderApp);

// The program's entry point. The toolkit's own main would report the application's "false"
// from its start-up as a failure; a run that ended by closing the window is a success.
#include <wx/app.h>

#include <cstdlib>

#include "app/RecorderApp.h"

using qh::CRecorderApp;

wxIMPLEMENT_APP_NO_MAIN(CRecorderApp);

int main(int argc, char** argv) {
    // Nothing here draws with OpenGL, yet the toolkit's start-up probes for GL visuals, which
    // loads the whole GL driver stack: about 50 MB resident with a software renderer. A
    // setting of the user's own is left as it is.
    setenv("GDK_GL", "disable", 0);
    const int rc = wxEntry(argc, argv);
    if (CRecorderApp::RanToEnd())
        return 0;
    return rc == 0 ? 0 : 1;
}

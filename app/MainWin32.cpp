// The program's entry point on Windows. The toolkit's own main would report the application's
// "false" from its start-up as a failure; a run that ended by closing the window is a success.
#include <wx/app.h>

#include "app/RecorderApp.h"

using qh::CRecorderApp;

wxIMPLEMENT_APP_NO_MAIN(CRecorderApp);

int main(int argc, char** argv) {
    const int rc = wxEntry(argc, argv);
    if (CRecorderApp::RanToEnd())
        return 0;
    return rc == 0 ? 0 : 1;
}

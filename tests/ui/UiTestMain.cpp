// Starts wxWidgets once for all GUI tests, as the program's start-up does, then runs them.
// Without a display the toolkit stays down and every test skips (or fails under the test
// command, which promises a display).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "tests/support/TestServices.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ToolkitGaps.h"

namespace {
bool g_toolkitReady = false;
}  // namespace

namespace qh::test {

class CTestApp : public wxApp {
public:
    bool OnInit() override {
        SetAppName("quaverhound");
        qh::ui::InstallCompactControlStyle();
        return true;
    }
};

}  // namespace qh::test

wxIMPLEMENT_APP_NO_MAIN(qh::test::CTestApp);

bool qh::test::ToolkitReady() {
    return g_toolkitReady;
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const bool listing = GTEST_FLAG_GET(list_tests);
    if (!listing && qh::test::DisplayAvailable(nullptr) && wxEntryStart(argc, argv))
        g_toolkitReady = wxTheApp->CallOnInit();
    const int rc = RUN_ALL_TESTS();
    if (g_toolkitReady) {
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
    return rc;
}

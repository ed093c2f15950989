#include "app/RecorderApp.h"

#include <memory>

#include "app/StoredSettings.h"
#include "capture/CaptureDriver.h"
#include "settings/ProfileStore.h"
#include "settings/UserFolders.h"
#include "ui/CloseSignals.h"
#include "ui/RecorderDlg.h"
#include "ui/ToolkitGaps.h"

using qh::CRecorderApp;
using qh::CRecorderDlg;

using qh::ui::SRecorderServices;

using qh::CPathEnvironment;
using qh::CurrentPathEnvironment;
using qh::SettingsFilePath;
using qh::SettingsFallbackPath;
using qh::DefaultRecordingPath;
using qh::CStoredSettings;

bool CRecorderApp::s_bRanToEnd = false;

bool CRecorderApp::OnInit() {
    // The file name without directory; message boxes show it as their caption.
    SetAppName("quaverhound");
    qh::ui::InstallCompactControlStyle();
    qh::ui::InstallCloseSignals();

    std::unique_ptr<CWaveInDriver> driver = qh::MakeCaptureDriver();
    const CPathEnvironment env = CurrentPathEnvironment();
    m_store.SetPath(SettingsFilePath(env));
    m_store.SetFallbackPath(SettingsFallbackPath(env));
    {
        CStoredSettings settings(m_store);
        SRecorderServices services;
        services.pSettings = &settings;
        CRecorderDlg dlg(*driver, services);
        dlg.m_state.SetDefaultPath(DefaultRecordingPath());
        SetTopWindow(&dlg);
        // The end of the desktop session is a close request like any other. Windows asks
        // first, then ends the process soon after the end itself: the close starts at the
        // question, and is run to its end before the end returns.
        Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) { qh::ui::RequestClose(); });
        Bind(wxEVT_END_SESSION, [&dlg](wxCloseEvent&) { dlg.CloseBeforeTheSessionEnds(); });
        dlg.ShowModal();
        SetTopWindow(nullptr);
    }
    s_bRanToEnd = true;
    return false;
}

#include "tests/ui/UiTestSupport.h"

#include <wx/app.h>

#include <chrono>
#include <thread>

#include "ui/MessageBox.h"

bool (*CTestModalHook::s_runForReal)(wxDialog* dlg) = nullptr;

int CTestModalHook::Enter(wxDialog* dlg) {
    if (s_runForReal != nullptr && s_runForReal(dlg))
        return wxID_NONE;
    // Should the box be unexpected, the report says what it said.
    auto* box = dynamic_cast<CMessageBox*>(dlg);
    m_shownText = box != nullptr ? box->GetMessage() : wxString();
    const int rc = wxTestingModalHook::Enter(dlg);
    return rc == wxID_NONE ? wxID_CANCEL : rc;
}

void CTestModalHook::ReportFailure(const wxString& msg) {
    if (m_shownText.empty())
        ADD_FAILURE() << msg.utf8_str();
    else
        ADD_FAILURE() << msg.utf8_str() << " It said: \"" << m_shownText.utf8_str() << "\"";
}

namespace qh::test {

void Pump(int ms, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        if (done && done())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace qh::test

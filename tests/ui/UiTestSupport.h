// What the GUI tests share: the toolkit started once by our main, a modal hook that answers
// dialogs instead of showing them, and a way to let the toolkit catch up.
#pragma once

#include <gtest/gtest.h>

#include <wx/image.h>

#include <functional>

// Our hook answers dialogs nobody expected with Cancel and reports them as test failures,
// instead of showing them for real (which would hang the test).
namespace qh::test {
class CTestModalHook;
}  // namespace qh::test
#define wxTEST_DIALOG_HOOK_CLASS qh::test::CTestModalHook
#include <wx/testing.h>

#include "tests/support/TestServices.h"

namespace qh::test {

// True when our main started the toolkit (a display answered).
bool ToolkitReady();

// Handles the toolkit's pending work for about ms milliseconds, or until done() holds.
void Pump(int ms, const std::function<bool()>& done = nullptr);

// What the window draws of itself, rendered into an image of our own (so no other window on
// the shared display can stand in front of it), on black: a top-level window's client area
// with its children, or the text of a control that carries a label (a radio button's).
wxImage PaintedClient(wxWindow* topLevel);
wxImage PaintedLabelOf(wxWindow* control);

class CTestModalHook : public wxTestingModalHook {
public:
    CTestModalHook(const char* file = nullptr, int line = 0, const char* func = nullptr)
        : wxTestingModalHook(file, line, func) {}

    // Dialogs of this type run for real (the main window in a whole-run test).
    static bool (*s_runForReal)(wxDialog* dlg);

protected:
    int Enter(wxDialog* dlg) override;
    void ReportFailure(const wxString& msg) override;

private:
    wxString m_shownText;  // of the message box being entered
};

// Answers a modal dialog of type T with what the function returns after doing, on the dialog,
// what the user would have done. The dialog is initialised as if it had been shown.
template <class T>
class ExpectDialog : public wxExpectModalBase<T, ExpectDialog<T>> {
public:
    explicit ExpectDialog(std::function<int(T*)> answer) : m_answer(std::move(answer)) {}

protected:
    int OnInvoked(T* dlg) const override {
        dlg->InitDialog();
        return m_answer(dlg);
    }

private:
    std::function<int(T*)> m_answer;
};

}  // namespace qh::test

// Fails the current test unless a display is there and the toolkit started.
#define QH_REQUIRE_TOOLKIT()                                           \
    do {                                                               \
        QH_REQUIRE_SERVICE(::qh::test::DisplayAvailable);              \
        ASSERT_TRUE(::qh::test::ToolkitReady()) << "wx did not start"; \
    } while (0)

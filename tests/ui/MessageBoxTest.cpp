// Our message box: the buttons and the answer to Escape for each style, and its colours.
#include <wx/button.h>
#include <wx/statbmp.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/MessageBox.h"

using qh::ui::CMessageBox;

namespace {

struct StyleCase {
    long style;
    std::vector<int> buttons;
    int escape;  // what Escape and the close box answer
    int safe;    // the default button: the answer that loses nothing
    bool icon;
};

TEST(MessageBoxTest, ButtonsIconsAndColoursFollowTheStyle) {
    QH_REQUIRE_TOOLKIT();
    const StyleCase cases[] = {
        {wxOK, {wxID_OK}, wxID_OK, wxID_OK, false},
        {wxYES_NO | wxICON_QUESTION, {wxID_YES, wxID_NO}, wxID_NO, wxID_NO, true},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.style);
        CMessageBox box(nullptr, "Some text", c.style);
        EXPECT_EQ(box.GetTitle(), "quaverhound");
        std::vector<int> buttons;
        bool icon = false;
        for (wxWindow* w : box.GetChildren()) {
            if (dynamic_cast<wxButton*>(w))
                buttons.push_back(w->GetId());
            if (dynamic_cast<wxStaticBitmap*>(w))
                icon = true;
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(box.GetEscapeId(), c.escape);
        // Enter, pressed without reading, must lose nothing (an overwrite question's No).
        EXPECT_EQ(box.GetDefaultItem(), box.FindWindow(c.safe));
        EXPECT_EQ(box.GetBackgroundColour(), *wxBLACK);
        EXPECT_EQ(box.GetForegroundColour(), *wxWHITE);
    }
}

}  // namespace

// Where the view has no way past the toolkit: it paints through it.
#include <wx/window.h>

#include "ui/ScreenPut.h"

bool qh::ui::ScreenPutReady(wxWindow* w) {
    return w != nullptr && w->IsShownOnScreen();
}

std::unique_ptr<qh::ui::IScreenPut> qh::ui::MakeScreenPut(wxWindow*, int, int) {
    return nullptr;
}

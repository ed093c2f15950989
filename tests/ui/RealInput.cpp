#include "tests/ui/RealInput.h"

#include <unistd.h>
#include <wx/app.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/ui/UiTestSupport.h"

namespace qh::test {

namespace {
// The display's devices come into being on first use (under Wayland, our virtual pointer and
// keyboard); the toolkit must take them up before their first events, or it drops those.
void EnsureDevices() {
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    TestDisplay().Pointer({});
    TestDisplay().Keys({});
    Pump(300);
}
}  // namespace

TestWindow OnScreen(wxWindow* w, int ms) {
    wxWindow* top = wxGetTopLevelParent(w);
    const std::string title = top != nullptr ? top->GetLabel().utf8_string() : std::string();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        TestWindow found;
        for (const TestWindow& s : TestDisplay().Windows(getpid()))
            if (s.title == title && s.place.width > 0)
                found = s;
        if (!found.id.empty() || std::chrono::steady_clock::now() >= end)
            return found;
        Pump(50);
    }
}

PointerStep PointTo(wxWindow* w, wxPoint p) {
    wxWindow* top = wxGetTopLevelParent(w);
    const TestWindow s = OnScreen(w);
    if (s.id.empty() || top == nullptr) {
        ADD_FAILURE() << "the window is not on the screen";
        return PointerStep::MoveTo(0, 0);
    }
    // Output scale: the display's pixels per logical one.
    const int scale = std::max(1, s.place.width / std::max(1, top->GetSize().x));
    const wxPoint in = w->ClientToScreen(p) - top->ClientToScreen(wxPoint(0, 0));
    return PointerStep::MoveTo(s.place.x + in.x * scale, s.place.y + in.y * scale);
}

bool FocusFromOutside(wxWindow* w) {
    EnsureDevices();
    wxWindow* top = wxGetTopLevelParent(w);
    if (top != nullptr)
        top->Raise();
    Pump(20);
    const TestWindow s = OnScreen(w);
    const bool ok = !s.id.empty() && TestDisplay().Focus(s);
    EXPECT_TRUE(ok) << "the display gave the window the keyboard";
    return ok;
}

bool PressKeys(const char* keysym, int times) {
    EnsureDevices();
    return TestDisplay().Keys(std::vector<std::string>(std::size_t(times), keysym));
}

bool MovePointer(wxWindow* w, wxPoint p) {
    EnsureDevices();
    // From the pixel beside, as a hand's pointer comes: a window the pointer enters with its
    // first step sees it enter there, and only its moves after that are moves (under Wayland).
    return TestDisplay().Pointer({PointTo(w, p - wxPoint(1, 0)), PointTo(w, p)});
}

bool ClickAt(wxWindow* w, wxPoint p, int button) {
    EnsureDevices();
    return TestDisplay().Pointer({PointTo(w, p), PointerStep::Pause(50), PointerStep::ClickOf(button)});
}

bool ParkPointer() {
    return TestDisplay().Pointer({PointerStep::MoveTo(1020, 760)});
}

}  // namespace qh::test

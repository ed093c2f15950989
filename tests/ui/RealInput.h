// The real pointer and keyboard of the test display (X or Wayland, tests/support/TestDisplay),
// aimed at our own windows: the display, not the toolkit, says where a window is, since under
// Wayland a client knows no absolute position of its own windows.
#pragma once

#include <wx/gdicmn.h>

#include <string>
#include <vector>

#include "tests/support/TestDisplay.h"

class wxWindow;

namespace qh::test {

// The display's own view of the top-level window holding w (found by this process and the
// window's title, the topmost of that title), waited for up to ms; an empty id when it is not
// on the screen.
TestWindow OnScreen(wxWindow* w, int ms = 3000);

// A pointer move to p in w's client coordinates, on the screen.
PointerStep PointTo(wxWindow* w, wxPoint p);

// Gives the keyboard to the top level holding w, raised, as a desktop does when the user
// activates it (there is no window manager on the X test display).
bool FocusFromOutside(wxWindow* w);

// Real presses of a key by its keysym name ("Return"), each pressed and released, all sent
// before this returns and before the program reads any of them.
bool PressKeys(const char* keysym, int times = 1);

// The real pointer: moved to p in w's client coordinates, or moved and clicked there.
bool MovePointer(wxWindow* w, wxPoint p);
bool ClickAt(wxWindow* w, wxPoint p, int button = 1);
// Out of the way, in the screen's far corner.
bool ParkPointer();

}  // namespace qh::test

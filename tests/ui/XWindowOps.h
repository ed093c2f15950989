// What a desktop and a user do to a window from outside the program, at the X level (kept apart
// from the test files: the X headers' macros clash with GoogleTest's names).
#pragma once

class wxWindow;

namespace qh::test {

void UnmapFromOutside(wxWindow* topLevel);
void MapFromOutside(wxWindow* topLevel);

// Gives the keyboard to the window, as a window manager does when the user activates it (there
// is none on the test display).
void FocusFromOutside(wxWindow* topLevel);

// Real presses (XTest) of a key, by its keysym name ("Return"), each pressed and released, all
// sent before this returns and before the program reads any of them.
void PressKeys(wxWindow* anyWindow, const char* keysym, int times = 1);

}  // namespace qh::test

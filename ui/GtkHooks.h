// The few things wxWidgets leaves to GTK itself: compact control styling, so controls fit the
// dialog template's sizes, a task-bar entry for a dialog, and moving a borderless window.
#pragma once

#include <wx/gdicmn.h>

class wxTopLevelWindow;

namespace qh::ui {

// Once, after the toolkit has started: trims the theme's minimum sizes and paddings of
// buttons, entries and radio buttons so that controls of template size show whole.
void InstallCompactControlStyle();

// Dots per inch with which the toolkit turns font points into pixels (96 unless the desktop
// says otherwise).
double FontResolution();

// True when a font family of that name (or alias) is installed.
bool FontFamilyInstalled(const char* family);

// Before the window is first shown: a normal application window, listed in the task bar, even
// though it is a dialog.
void MakeTaskBarWindow(wxTopLevelWindow* w);

// Starts moving w with the pointer, as a press on a title bar would: button 1, from the given
// screen position. Works without a window manager too.
void BeginMoveDrag(wxTopLevelWindow* w, const wxPoint& screenPos);

}  // namespace qh::ui

// The few things wxWidgets leaves to the system (GTK, X and Wayland on Linux; Windows' own calls
// on wxMSW), one file per system: compact control styling, so controls fit the dialog
// template's sizes, a task-bar entry for a dialog, moving a borderless window, and the rest below.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>

class wxMenu;
class wxTopLevelWindow;
class wxWindow;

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

// Shows w's tooltip text in a tooltip window of its own, in these colours: GTK's shared
// tooltip window takes its colours from the theme only.
void SetToolTipColours(wxWindow* w, const wxColour& background, const wxColour& text);

// The background colour of w's own tooltip window, or an invalid colour when it has none.
wxColour GetToolTipBackground(wxWindow* w);

// For a control without a window of its own (a label): gives the window it shares with its
// parent the default cursor back.
void ResetSharedCursor(wxWindow* w);

// For a control without a window of its own (a label): the window it shares with its parent
// reports every pointer move, not a hint that waits for someone to ask where the pointer is.
// Under Wayland a hint is not always followed by the next move, and the control would stop
// hearing the pointer after it has crossed a child window.
void SendEveryMotion(wxWindow* w);

// A window that stays usable while another window of the program runs modally (the main
// window runs modally for the whole program): it gets a window group of its own, which the
// modal window's grab does not cover.
void KeepOutOfModalGrab(wxTopLevelWindow* w);

// Shows w and asks the desktop to keep it over owner's top-level window (transient for it),
// while w stays a window of its own in the toolkit: not owner's child, not closed with it.
void ShowOver(wxTopLevelWindow* w, wxWindow* owner);

// Calls pfn(pUser, hidden) on the UI thread whenever w stops or starts being seen: minimised
// (iconified), withdrawn or unmapped counts as hidden. Connected for w's lifetime.
using VisibilityHandler = void (*)(void* pUser, bool bHidden);
void WatchVisibility(wxTopLevelWindow* w, VisibilityHandler pfn, void* pUser);

// True when w is the control that gets the keys of its window, whether or not that window is
// the active one just now.
bool IsFocusOfItsWindow(const wxWindow* w);

// Key presses that the display server sent before this call never reach w or its controls
// (they were meant for whatever was on screen before w): decided by their place in the queue,
// whatever clock the server stamps them by. Later ones reach w as usual.
void IgnoreKeysPressedBeforeNow(wxTopLevelWindow* w);

// The text of a label-bearing control (radio button, check box) in this colour while the
// control is disabled, whatever colour it has while enabled.
void SetDisabledTextColour(wxWindow* w, const wxColour& text);

// Closes menu if it is shown as a popup, as a click outside it would: the wait for the user's
// choice ends with no choice.
void DismissPopupMenu(wxMenu& menu);

// The font as the dialog template's bitmap face draws it: every pixel of a glyph in the text's
// colour. Where the system smooths the edges of a narrow stand-in at this small size, its thin
// strokes come out mid-grey instead of dark.
wxFont WithSolidEdges(const wxFont& font);

}  // namespace qh::ui

// How every dialog of the program looks: dialog-unit geometry, the template fonts and the
// black-and-white colours. Shared by the main window, the Configuration dialog and our message
// box so they cannot drift apart.
#pragma once

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxWindow;

namespace qh::ui {

// A rectangle in dialog units of the template font ("MS Sans Serif" 8 pt): one horizontal unit
// is 1.5 pixels and one vertical unit 1.625 pixels at 96 dpi.
struct DuRect {
    int x, y, cx, cy;
};

// Dialog units to pixels at 96 dpi, rounded like the dialog manager does (half away from zero).
int DuToPxX(int du);
int DuToPxY(int du);
wxPoint DuToPx(int x, int y);
wxSize DuToPx(wxSize du);
wxRect DuToPx(const DuRect& du);

// The same in the window's own pixels: scaled as a whole on a high-dpi screen.
wxRect DuToWindow(const wxWindow* w, const DuRect& du);

// A font of the given face at a character height in pixels (at 96 dpi, scaled for w), or the
// nearest narrow sans-serif at the same height when the machine lacks that face.
wxFont MakeFont(const wxWindow* w, const wxString& face, int pixelHeight);

// The template font of every dialog: "MS Sans Serif" 8 pt, that is 11 pixels at 96 dpi.
wxFont MakeTemplateFont(const wxWindow* w);

// Widens a left-aligned label to its text when even the stand-in font is wider than the
// template's face, so the text shows whole instead of being cut or wrapped.
void FitLabel(wxWindow* label);

// Dialogs and message boxes: white text on black.
inline const wxColour kDialogBackground{0, 0, 0};
inline const wxColour kDialogText{255, 255, 255};

// Gives a dialog the program's colours: its background and the texts drawn on it (labels,
// group boxes, radio buttons) become white on black. Push buttons, edits and lists keep the
// system's look, so they stay readable and recognisable.
void ApplyDialogColours(wxWindow* dialog);

// Our 8-bit texts (paths, device names, messages) to show: valid UTF-8 as its characters, any
// other byte as its Latin-1 character, so no file name is ever shown as an empty string. Only
// for showing: a path that must come back as bytes goes through ui/PathText.h.
wxString FromNative(const char* text);

}  // namespace qh::ui

// The window's artwork: the close and minimize glyphs, the logo and the application icon.
// Drawn here in code at their template sizes until the skin's own images replace them.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace qh::ui {

wxBitmap MakeCloseGlyph();     // bitmap 130: 12 x 12, a white X on black
wxBitmap MakeMinimizeGlyph();  // bitmap 131: 12 x 12, a white bar 6 x 2 near the bottom
wxBitmap MakeLogo();           // bitmap 132: 16 x 16, grey
wxIconBundle MakeAppIcon();    // icon 128: 32 x 32 and 16 x 16

}  // namespace qh::ui

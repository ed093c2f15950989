// The window's artwork, all of it our own and drawn here in code so that no image files have to
// travel with the program: the close and minimize glyphs, the logo and the application icon.
#pragma once

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/image.h>

namespace qh::ui {

wxBitmap MakeCloseGlyph();     // bitmap 130: 12 x 12, a white X on black
wxBitmap MakeMinimizeGlyph();  // bitmap 131: 12 x 12, a white bar 6 x 2 near the bottom, on black
wxBitmap MakeLogo();           // bitmap 132: 16 x 16, a grey quaver on black

// Icon 128 at one size: a grey disc with a black quaver, transparent around the disc.
wxImage MakeAppIconImage(int size);
// Icon 128 at 16, 32, 48 and 128 pixels: the window list, the task bar and the desktop's
// launchers each pick the size they show.
wxIconBundle MakeAppIcon();

}  // namespace qh::ui

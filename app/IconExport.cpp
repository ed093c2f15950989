// Writes the application icon into a hicolor icon theme folder, at the sizes desktops use for
// menus and launchers: OUTDIR/hicolor/NxN/apps/quaverhound.png. Run at build time; the art is
// the same code the window's own icon comes from.
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdio>

#include "ui/SkinArt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quaverhound-icons OUTDIR\n");
        return 2;
    }
    // Images only: no display is opened.
    wxInitializer init;
    if (!init.IsOk()) {
        std::fprintf(stderr, "quaverhound-icons: wxWidgets did not start\n");
        return 1;
    }
    wxImage::AddHandler(new wxPNGHandler);
    for (int size : {16, 32, 48, 128}) {
        const wxString dir = wxString::Format("%s/hicolor/%dx%d/apps", argv[1], size, size);
        if (!wxFileName::Mkdir(dir, 0755, wxPATH_MKDIR_FULL)) {
            std::fprintf(stderr, "quaverhound-icons: cannot create %s\n", dir.utf8_str().data());
            return 1;
        }
        const wxString path = dir + "/quaverhound.png";
        if (!qh::ui::MakeAppIconImage(size).SaveFile(path, wxBITMAP_TYPE_PNG)) {
            std::fprintf(stderr, "quaverhound-icons: cannot write %s\n", path.utf8_str().data());
            return 1;
        }
    }
    return 0;
}

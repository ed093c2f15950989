// The desktop's URL opener on Linux desktops: xdg-open, with the URL as one argument of an
// argument vector, so nothing in it can reach a shell.
#include "ui/OpenLink.h"

#include <wx/string.h>
#include <wx/utils.h>

namespace qh::ui {

void OpenInBrowser(const wxString& url) {
    const wxScopedCharBuffer utf8 = url.utf8_str();
    const char* argv[] = {"xdg-open", utf8.data(), nullptr};
    wxExecute(argv, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
}

}  // namespace qh::ui

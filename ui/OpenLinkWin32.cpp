// The shell's "open" verb on Windows: the registered browser gets the URL as the file to open.
#include "ui/OpenLink.h"

#include <wx/string.h>

#include <windows.h>
#include <shellapi.h>

namespace qh::ui {

void OpenInBrowser(const wxString& url) {
    const std::wstring wide = url.ToStdWstring();
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace qh::ui

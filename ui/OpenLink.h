// Hands a web address to the desktop's own browser.
#pragma once

class wxString;

namespace qh::ui {

// Opens url in the browser the desktop has chosen, without waiting for it. The address is
// passed as one argument, never through a shell's command line.
void OpenInBrowser(const wxString& url);

}  // namespace qh::ui

// The conversion between the program's path bytes and the toolkit's text that this system's
// file names take.
#pragma once

class wxMBConv;

namespace qh::ui {

// Linux: the toolkit's file-name conversion (GLib's file-name encoding, UTF-8 unless the
// desktop says otherwise). Windows: UTF-8, the form the program's paths have there (the file
// calls turn it into the system's wide names), whatever the ANSI code page can hold.
const wxMBConv& FileNameConversion();

}  // namespace qh::ui

#include "ui/FileNameText.h"

#include <wx/strconv.h>

namespace qh::ui {

// Not wxConvFileName: on Windows that is the ANSI code page, which gives "Café" as the byte
// 0xE9, no UTF-8 at all, and cannot hold most of what a user may type.
const wxMBConv& FileNameConversion() {
    static const wxMBConvUTF8 s_conv;
    return s_conv;
}

}  // namespace qh::ui

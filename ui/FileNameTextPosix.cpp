/*
 * Lends out wxWidgets' global file-name converter; callers must not delete it.
 */
#include "ui/FileNameText.h"

#include <wx/strconv.h>

namespace qh::ui {

const wxMBConv& FileNameConversion() {
    return *wxConvFileName;
}

}  // namespace qh::ui

// Where the display has no way to take a frame straight onto a window (Windows): Attach always
// says no, and the view draws its frames through the toolkit's bitmap.
#include "ui/DirectPut.h"

CDirectPut::~CDirectPut() = default;

bool CDirectPut::Attach(wxWindow*, int, int, bool) {
    return false;
}

void CDirectPut::Put() {}

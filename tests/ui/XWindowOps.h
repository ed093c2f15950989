// What a desktop does to a window from outside the program, at the X level (kept apart from
// the test files: the X headers' macros clash with GoogleTest's names).
#pragma once

class wxWindow;

namespace qh::test {

void UnmapFromOutside(wxWindow* topLevel);
void MapFromOutside(wxWindow* topLevel);

}  // namespace qh::test

// What a test reads off the running program's main window on the screen: the meter's bars, and
// the wait until they show sound (the sink's first blocks can take a while after it was idle).
#pragma once

#include "tests/support/TestDisplay.h"

namespace qh::test {

// The meter's bars run from green to yellow; nothing else on the window is that colour.
inline bool IsBarColour(const unsigned char* p) {
    return p[1] > 120 && p[2] < 60;
}

// The meter's place in the window at scale 1: (400, 25) to (450, 320).
constexpr ScreenRect kMeterPlace{400, 25, 50, 295};

// Waits up to timeoutMs until at least `lit` pixels of the meter's bars (at `scale` times their
// place on the screen) show in window: sound has reached the program's window. False on timeout.
bool WaitForLitMeter(ITestDisplay& display, const TestWindow& window, int scale = 1, int lit = 1,
                     int timeoutMs = 20000);

}  // namespace qh::test

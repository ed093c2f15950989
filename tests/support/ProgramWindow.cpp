/*
 * Grabs a window about ten times a second until enough bar-coloured pixels lie in the meter's
 * scaled rectangle or the deadline passes.
 */
#include "tests/support/ProgramWindow.h"

#include <chrono>
#include <thread>

namespace qh::test {

bool WaitForLitMeter(ITestDisplay& display, const TestWindow& window, int scale, int lit,
                     int timeoutMs) {
    const ScreenRect m = kMeterPlace;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Picture pic;
        if (display.Grab(window.place, &pic) &&
            pic.Count(m.x * scale, m.y * scale, (m.x + m.width) * scale,
                      (m.y + m.height) * scale, IsBarColour) >= lit)
            return true;
        // Tested after the grab, so even a zero timeout gets one look; a failed grab is retried.
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace qh::test

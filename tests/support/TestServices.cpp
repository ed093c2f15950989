#include "tests/support/TestServices.h"

#include <cstdlib>
#include <cstring>

#include "tests/support/TestDisplay.h"

namespace qh::test {

bool ServicesRequired() {
    const char* v = std::getenv("QH_TEST_SERVICES");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

bool PulseAudioAvailable(std::string* why) {
    if (std::system("pactl info >/dev/null 2>&1") == 0)
        return true;
    if (why)
        *why = "no PulseAudio server answers 'pactl info'";
    return false;
}

bool DisplayAvailable(std::string* why) {
    SelectTestDisplay();
    if (OnWayland()) {
        const char* w = std::getenv("WAYLAND_DISPLAY");
        if (w == nullptr || *w == '\0') {
            if (why)
                *why = "no headless Wayland compositor (QH_WAYLAND_DISPLAY is not set)";
            return false;
        }
        if (std::system("swaymsg -t get_version >/dev/null 2>&1") == 0)
            return true;
        if (why)
            *why = std::string("the Wayland compositor at ") + w + " does not answer";
        return false;
    }
    const char* d = std::getenv("DISPLAY");
    if (d == nullptr || *d == '\0') {
        if (why)
            *why = "DISPLAY is not set";
        return false;
    }
    if (std::system("xdpyinfo >/dev/null 2>&1") == 0)
        return true;
    if (why)
        *why = std::string("display ") + d + " does not answer";
    return false;
}

}  // namespace qh::test

#include "tests/support/TestServices.h"

#include <cstdlib>
#include <cstring>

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

}  // namespace qh::test

// Tests that need a sound server or a display run for real under scripts/with-test-services,
// which sets QH_TEST_SERVICES=1. Run without it, such a test skips and says why; run with it, a
// missing service is a failure, never a skip.
#pragma once

#include <string>

namespace qh::test {

// True when the test command started the services and a test must not skip for lack of them.
bool ServicesRequired();

// The sound server the tests run on, from QH_TEST_SOUND: "pulseaudio" (also when unset) or
// "pipewire". Tests that start a server of their own start this one.
std::string SoundStack();

// The script that runs a private server of a stack (tests/support/sound-server).
std::string SoundServerScript();

// True when a server speaking the PulseAudio protocol answers (pactl info): PulseAudio itself,
// or PipeWire's pipewire-pulse. When QH_TEST_SOUND names a stack, the server that answers must
// be that one. why gets a reason when it does not.
bool PulseAudioAvailable(std::string* why);

// Points the environment at the test display QH_TEST_DISPLAY names (x or wayland, see
// TestDisplay.h) and says whether it answers. why gets a reason when it does not. Defined with
// the test displays (TestDisplay.cpp), which are built on Linux only.
bool DisplayAvailable(std::string* why);

}  // namespace qh::test

// Skips the current test (or fails it, under the test command) when the service is missing.
#define QH_REQUIRE_SERVICE(available_call)                                        \
    do {                                                                          \
        std::string qh_why_;                                                      \
        if (!(available_call(&qh_why_))) {                                        \
            if (::qh::test::ServicesRequired())                                   \
                FAIL() << qh_why_;                                                \
            GTEST_SKIP() << qh_why_ << " (run under scripts/with-test-services)"; \
        }                                                                         \
    } while (0)

/*
 * Reads the test environment variables and checks that a suitable sound server answers. Variables
 * are read on each call, so a change takes effect at once.
 */
#include "tests/support/TestServices.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qh::test {

bool ServicesRequired() {
    const char* v = std::getenv("QH_TEST_SERVICES");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

std::string SoundStack() {
    const char* v = std::getenv("QH_TEST_SOUND");
    return v != nullptr && *v != '\0' ? v : "pulseaudio";
}

std::string SoundServerScript() {
    return QH_SOUND_SERVER_SCRIPT;
}

bool PulseAudioAvailable(std::string* why) {
    FILE* p = popen("pactl info 2>/dev/null", "r");
    std::string info;
    if (p != nullptr) {
        char buf[256];
        while (std::fgets(buf, sizeof(buf), p) != nullptr)
            info += buf;
    }
    // popen succeeds even without pactl, because the shell still starts; the exit status tells
    // whether a server answered.
    if (p == nullptr || pclose(p) != 0) {
        if (why)
            *why = "no sound server answers 'pactl info'";
        return false;
    }
    const char* asked = std::getenv("QH_TEST_SOUND");
    // With no stack named either server will do, although SoundStack then reports "pulseaudio".
    if (asked == nullptr || *asked == '\0')
        return true;
    // pipewire-pulse calls itself "PulseAudio (on PipeWire x.y.z)".
    const bool isPipeWire = info.find("on PipeWire") != std::string::npos;
    // Both sides must agree: "pulseaudio" asked and PipeWire answering compares true with false
    // and falls through to the reason.
    if (isPipeWire == (std::strcmp(asked, "pipewire") == 0))
        return true;
    if (why)
        *why = std::string("QH_TEST_SOUND asks for ") + asked + ", but the server that answers is " +
               (isPipeWire ? "PipeWire" : "PulseAudio");
    return false;
}

}  // namespace qh::test

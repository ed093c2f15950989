/*
 * Chooses between a Wayland and an X display for the tests, checks that it answers, and offers
 * helpers that run shell commands and load a picture. QH_TEST_DISPLAY decides the kind, and
 * SelectTestDisplay then points the usual display variables at the tests' own server.
 * DisplayAvailable does that selection first, because its probe commands and the TestDisplay
 * object it may create run in that environment.
 */
#include "tests/support/TestDisplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/TestServices.h"

namespace qh::test {

bool OnWayland() {
    const char* d = std::getenv("QH_TEST_DISPLAY");
    return d != nullptr && std::strcmp(d, "wayland") == 0;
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
        if (std::system("swaymsg -t get_version >/dev/null 2>&1") == 0) {
            TestDisplay();  // its keyboard and pointer join the seat before any window opens
            return true;
        }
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

ITestDisplay& TestDisplay() {
    // Made on the first call and kept until the process ends, so a later change of QH_TEST_DISPLAY
    // does not switch it.
    static std::unique_ptr<ITestDisplay> display =
        OnWayland() ? MakeWaylandTestDisplay() : MakeXTestDisplay();
    return *display;
}

void SelectTestDisplay() {
    auto copy = [](const char* to, const char* from) {
        const char* v = std::getenv(from);
        if (v != nullptr)
            setenv(to, v, 1);
    };
    if (OnWayland()) {
        // With no display of the tests' own named, the inherited environment stays as it is.
        if (std::getenv("QH_WAYLAND_DISPLAY") == nullptr)
            return;
        copy("WAYLAND_DISPLAY", "QH_WAYLAND_DISPLAY");
        copy("SWAYSOCK", "QH_SWAYSOCK");
        setenv("GDK_BACKEND", "wayland", 1);
        // With DISPLAY gone, a client cannot fall back to an X server.
        unsetenv("DISPLAY");
    } else {
        if (std::getenv("QH_X_DISPLAY") == nullptr)
            return;
        copy("DISPLAY", "QH_X_DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SWAYSOCK");
        unsetenv("GDK_BACKEND");
    }
}

std::string OutputOf(const std::string& command, int* rc) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        if (rc)
            *rc = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    // pclose gives a wait status, not the exit code: a command that exits with 1 yields 256 on
    // Linux.
    const int status = pclose(p);
    if (rc)
        *rc = status;
    return out;
}

std::string FirstMissingOf(const std::vector<std::string>& tools) {
    for (const std::string& t : tools)
        if (std::system(("command -v '" + t + "' >/dev/null 2>&1").c_str()) != 0)
            return t;
    return "";
}

std::string FirstLineOf(const std::string& command) {
    int rc = 0;
    std::string out = OutputOf(command, &rc);
    if (rc != 0 || out.empty())
        return "";
    // Without a line break find_first_of gives npos, and substr keeps the whole text.
    return out.substr(0, out.find_first_of("\r\n"));
}

bool ReadPpm(const std::string& path, Picture* pic) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> pic->width >> pic->height >> maxval;
    // Takes the single whitespace byte that ends the header; skipping with >> could also swallow
    // pixel bytes that look like spaces.
    in.get();
    if (magic != "P6" || maxval != 255 || pic->width <= 0 || pic->height <= 0)
        return false;
    // Three bytes a pixel, so 2 by 3 needs 18. The cast comes first to keep the product out of
    // int.
    pic->rgb.resize(std::size_t(pic->width) * pic->height * 3);
    in.read(reinterpret_cast<char*>(pic->rgb.data()), std::streamsize(pic->rgb.size()));
    // Fewer pixel bytes than the header promises put the stream in a failed state, which gives
    // false here.
    return bool(in);
}

}  // namespace qh::test

// What a test does to the program's windows from outside, as a user would, through the display
// server: find a window and its place, focus it, press keys, move and press the pointer, read
// the screen back. One implementation per display (X: xdotool and ImageMagick; Wayland: sway's
// IPC, our qh_wl_keyboard and qh_wl_pointer, and grim); QH_TEST_DISPLAY=x|wayland picks one,
// so the same test runs once per display.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestServices.h"

namespace qh::test {

// Screen places and sizes are in the screen's pixels (with an output scale of 2, twice the
// window's logical size), as a screenshot holds them.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct TestWindow {
    std::string id;  // the display's own name for it
    std::string title;
    ScreenRect place;
};

// An RGB picture of a screen area.
struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[(std::size_t(y) * width + x) * 3]; }
    // Pixels in [x0, x1) x [y0, y1) for which the test holds.
    template <typename Test>
    int Count(int x0, int y0, int x1, int y1, Test test) const {
        int n = 0;
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x)
                n += test(At(x, y)) ? 1 : 0;
        return n;
    }
};

// One step of the pointer; a list of them runs as one device, so down, moves, up is a drag.
struct PointerStep {
    enum Kind { Move, Down, Up, Click, Wait } kind;
    int x = 0, y = 0;    // Move: screen pixels
    int button = 1;      // 1 left, 3 right
    int ms = 0;          // Wait
    static PointerStep MoveTo(int x, int y) { return {Move, x, y, 1, 0}; }
    static PointerStep Press(int button = 1) { return {Down, 0, 0, button, 0}; }
    static PointerStep Release(int button = 1) { return {Up, 0, 0, button, 0}; }
    static PointerStep ClickOf(int button = 1) { return {Click, 0, 0, button, 0}; }
    static PointerStep Pause(int ms) { return {Wait, 0, 0, 1, ms}; }
};

class ITestDisplay {
public:
    virtual ~ITestDisplay() = default;

    virtual const char* Name() const = 0;  // "x" or "wayland"
    // The first tool this display's tests need that is missing, or "".
    virtual std::string MissingTool() const = 0;

    // The visible top-level windows of a process, from the bottom of the stack to its top.
    virtual std::vector<TestWindow> Windows(pid_t pid) = 0;
    // Gives the window the keyboard; true once the display says it has it.
    virtual bool Focus(const TestWindow& w) = 0;
    // Presses and releases a key (an X keysym name such as "Return") in the focused window.
    bool Key(const std::string& keysym) { return Keys({keysym}); }
    // Presses and releases each key in turn, all sent before this returns.
    virtual bool Keys(const std::vector<std::string>& keysyms) = 0;
    // Keys pressed from now on carry times ms milliseconds off the display's usual clock, as a
    // compositor on another time base stamps them. False where the display stamps them itself
    // (X).
    virtual bool OffsetKeyTimes(int /*ms*/) { return false; }
    // The id of the window that has the keyboard, or "".
    virtual std::string FocusedId() = 0;
    virtual bool Pointer(const std::vector<PointerStep>& steps) = 0;
    virtual bool Grab(const ScreenRect& area, Picture* out) = 0;

    // Makes windows opened from now on appear at the given scale (X: entries for the client's
    // environment, GDK_SCALE; Wayland: the output's scale, nothing for the client). Scale 1
    // undoes it.
    virtual std::vector<std::string> SetScale(int scale) = 0;

    // Takes the window out of sight as a user would, and brings it back where it was. X (the
    // test display has no window manager): unmapped and mapped again by another client, which
    // is what a desktop's minimise does to it; Wayland: moved to another workspace and back.
    // True once the display took the request.
    virtual bool PutAway(const TestWindow& w) = 0;
    virtual bool BringBack(const TestWindow& w) = 0;
};

// The display named by QH_TEST_DISPLAY (x when unset).
ITestDisplay& TestDisplay();
bool OnWayland();

// Points this process's environment (DISPLAY, WAYLAND_DISPLAY, GDK_BACKEND) at the display
// QH_TEST_DISPLAY names, from the names scripts/with-test-services left for both. Call before
// the toolkit starts or before spawning a program.
void SelectTestDisplay();

// The first line a shell command prints, or "" when it fails.
std::string FirstLineOf(const std::string& command);
// Everything a shell command prints; rc gets its exit status.
std::string OutputOf(const std::string& command, int* rc = nullptr);
// The first of the commands that is not on PATH, or "".
std::string FirstMissingOf(const std::vector<std::string>& tools);
// A binary PPM (P6, 8 bits).
bool ReadPpm(const std::string& path, Picture* pic);

std::unique_ptr<ITestDisplay> MakeXTestDisplay();
std::unique_ptr<ITestDisplay> MakeWaylandTestDisplay();

}  // namespace qh::test

// Skips the current test when a tool the test display drives is missing; fails it instead where
// the run must have its services (under scripts/with-test-services).
#define QH_REQUIRE_DISPLAY_TOOLS()                                               \
    do {                                                                          \
        const std::string qh_missing_ = ::qh::test::TestDisplay().MissingTool(); \
        if (!qh_missing_.empty()) {                                               \
            if (::qh::test::ServicesRequired())                                   \
                FAIL() << qh_missing_ << " is missing";                           \
            GTEST_SKIP() << qh_missing_ << " is missing";                         \
        }                                                                         \
    } while (0)

// qh_wl_pointer: moves, presses and releases a pointer on a wlroots compositor (the
// zwlr_virtual_pointer_v1 protocol), for tests that use the real pointer under Wayland. All
// actions of one call go through one device, so a press, moves and a release make a drag.
//   qh_wl_pointer [--extent W H] ACTION...
//     move X Y      absolute, in the layout's logical pixels (the extent is the layout's size)
//     down [right]  press the left (or right) button
//     up [right]    release it
//     click [right] press and release
//     wait MS       let the compositor and clients catch up
//   qh_wl_pointer --stdin
//     one device kept until stdin ends: each line a list of actions, answered "ok" (or "error")
//     once they are done
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "WlSeatClient.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

using qh::wltool::NowMs;

int main(int argc, char** argv) {
    qh::wltool::SSeatClient c;
    c.tool = "qh_wl_pointer";
    if (!qh::wltool::Connect(&c, zwlr_virtual_pointer_manager_v1_interface))
        return 2;
    wl_display* display = c.display;
    auto* manager = static_cast<zwlr_virtual_pointer_manager_v1*>(c.manager);
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, c.seat);
    // The seat gains its pointer before the first event, or the compositor drops that event.
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));

    uint32_t extentX = 1024, extentY = 768;
    // Runs one list of actions; false on one it does not know.
    auto run = [&](const std::vector<std::string>& words) {
        auto button = [&](std::size_t& i, uint32_t state) {
            uint32_t code = BTN_LEFT;
            if (i + 1 < words.size() && words[i + 1] == "right") {
                code = BTN_RIGHT;
                ++i;
            }
            zwlr_virtual_pointer_v1_button(pointer, NowMs(), code, state);
            zwlr_virtual_pointer_v1_frame(pointer);
        };
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string& a = words[i];
            if (a == "--extent" && i + 2 < words.size()) {
                extentX = uint32_t(std::atoi(words[i + 1].c_str()));
                extentY = uint32_t(std::atoi(words[i + 2].c_str()));
                i += 2;
            } else if (a == "move" && i + 2 < words.size()) {
                zwlr_virtual_pointer_v1_motion_absolute(
                    pointer, NowMs(), uint32_t(std::atoi(words[i + 1].c_str())),
                    uint32_t(std::atoi(words[i + 2].c_str())), extentX, extentY);
                zwlr_virtual_pointer_v1_frame(pointer);
                i += 2;
            } else if (a == "down") {
                button(i, WL_POINTER_BUTTON_STATE_PRESSED);
            } else if (a == "up") {
                button(i, WL_POINTER_BUTTON_STATE_RELEASED);
            } else if (a == "click") {
                std::size_t j = i;
                button(j, WL_POINTER_BUTTON_STATE_PRESSED);
                wl_display_roundtrip(display);
                button(i, WL_POINTER_BUTTON_STATE_RELEASED);
            } else if (a == "wait" && i + 1 < words.size()) {
                wl_display_roundtrip(display);
                std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(words[i + 1].c_str())));
                ++i;
            } else {
                std::fprintf(stderr, "qh_wl_pointer: unknown action '%s'\n", a.c_str());
                return false;
            }
            wl_display_roundtrip(display);
        }
        return true;
    };
    if (argc == 2 && std::strcmp(argv[1], "--stdin") == 0) {
        // One device for as long as the caller keeps us: a client whose seat loses its last
        // pointer forgets where it was (the pointer leaves every window), and may drop the
        // events it had not dispatched yet.
        qh::wltool::AnswerLines(
            [&](const std::string&, const std::vector<std::string>& words) { return run(words); });
    } else if (!run(std::vector<std::string>(argv + 1, argv + argc))) {
        return 2;
    }
    // The device goes when we do; let the compositor take the last events first.
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    qh::wltool::Disconnect(&c);
    return 0;
}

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
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

wl_seat* g_seat = nullptr;
zwlr_virtual_pointer_manager_v1* g_manager = nullptr;

void OnGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && g_seat == nullptr)
        g_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g_manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

uint32_t Now() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int Fail(const char* what) {
    std::fprintf(stderr, "qh_wl_pointer: %s\n", what);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return Fail("no Wayland display (WAYLAND_DISPLAY)");
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (g_manager == nullptr)
        return Fail("the compositor offers no zwlr_virtual_pointer_manager_v1");
    zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_manager, g_seat);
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
            zwlr_virtual_pointer_v1_button(pointer, Now(), code, state);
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
                    pointer, Now(), uint32_t(std::atoi(words[i + 1].c_str())),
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
        std::string line;
        while (std::getline(std::cin, line)) {
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string w; in >> w;)
                words.push_back(w);
            const bool ok = run(words);
            std::cout << (ok ? "ok" : "error") << std::endl;
        }
    } else if (!run(std::vector<std::string>(argv + 1, argv + argc))) {
        return 2;
    }
    // The device goes when we do; let the compositor take the last events first.
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(g_manager);
    if (g_seat != nullptr)
        wl_seat_destroy(g_seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}

// qh_wl_pointer: moves, presses and releases a pointer on a wlroots compositor (the
// zwlr_virtual_pointer_v1 protocol), for tests that use the real pointer under Wayland. All
// actions of one call go through one device, so a press, moves and a release make a drag.
//   qh_wl_pointer [--extent W H] ACTION...
//     move X Y      absolute, in the layout's logical pixels (the extent is the layout's size)
//     down [right]  press the left (or right) button
//     up [right]    release it
//     click [right] press and release
//     wait MS       let the compositor and clients catch up
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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
    auto button = [&](int& i, uint32_t state) {
        uint32_t code = BTN_LEFT;
        if (i + 1 < argc && std::strcmp(argv[i + 1], "right") == 0) {
            code = BTN_RIGHT;
            ++i;
        }
        zwlr_virtual_pointer_v1_button(pointer, Now(), code, state);
        zwlr_virtual_pointer_v1_frame(pointer);
        return code;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--extent" && i + 2 < argc) {
            extentX = uint32_t(std::atoi(argv[i + 1]));
            extentY = uint32_t(std::atoi(argv[i + 2]));
            i += 2;
        } else if (a == "move" && i + 2 < argc) {
            zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), uint32_t(std::atoi(argv[i + 1])),
                                                    uint32_t(std::atoi(argv[i + 2])), extentX,
                                                    extentY);
            zwlr_virtual_pointer_v1_frame(pointer);
            i += 2;
        } else if (a == "down") {
            button(i, WL_POINTER_BUTTON_STATE_PRESSED);
        } else if (a == "up") {
            button(i, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (a == "click") {
            int j = i;
            button(j, WL_POINTER_BUTTON_STATE_PRESSED);
            wl_display_roundtrip(display);
            button(i, WL_POINTER_BUTTON_STATE_RELEASED);
        } else if (a == "wait" && i + 1 < argc) {
            wl_display_roundtrip(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[i + 1])));
            ++i;
        } else {
            std::fprintf(stderr, "qh_wl_pointer: unknown action '%s'\n", a.c_str());
            return 2;
        }
        wl_display_roundtrip(display);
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

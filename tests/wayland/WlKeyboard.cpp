// qh_wl_keyboard: one virtual keyboard on a wlroots compositor (zwp_virtual_keyboard_v1), kept
// for as long as its caller keeps its stdin open, as a user's keyboard is there all along. A
// keyboard that comes into being for each press (wtype) is new to the seat after a popup menu
// took its grab or a dialog took the focus, and its keys then miss them.
//   qh_wl_keyboard
//     each line of stdin: keys by their keysym names ("Return", "Down", "alt+y" for a chord),
//     each pressed and released in turn; answered "ok" (or "error") once the compositor has
//     them all. "@offset MS": the keys after it are stamped MS milliseconds off the monotonic
//     clock, as a compositor on another time base stamps them; answered "ok".
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "WlSeatClient.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

// The key (an xkb keycode) that gives the keysym at its first level, or 0.
xkb_keycode_t KeyOf(xkb_keymap* keymap, xkb_keysym_t sym) {
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap); ++k) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms);
        for (int i = 0; i < n; ++i)
            if (syms[i] == sym)
                return k;
    }
    return 0;
}

}  // namespace

int main() {
    qh::wltool::SSeatClient c;
    c.tool = "qh_wl_keyboard";
    if (!qh::wltool::Connect(&c, zwp_virtual_keyboard_manager_v1_interface))
        return 2;
    if (c.seat == nullptr)
        return qh::wltool::Fail(c, "the compositor offers no seat");
    wl_display* display = c.display;
    auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(c.manager);

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr)
        return qh::wltool::Fail(c, "cannot compile the us keymap");
    xkb_state* state = xkb_state_new(keymap);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("qh-keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != ssize_t(size))
        return qh::wltool::Fail(c, "cannot hand over the keymap");
    std::free(text);

    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, c.seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, uint32_t(size));
    wl_display_roundtrip(display);
    close(fd);
    // The focused client learns the new keymap before the first key.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    uint32_t offsetMs = 0;  // wraps as the protocol's times do
    auto send = [&](xkb_keycode_t key, bool down) {
        zwp_virtual_keyboard_v1_key(
            keyboard, qh::wltool::NowMs() + offsetMs, key - 8,
            down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        xkb_state_update_key(state, key, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        zwp_virtual_keyboard_v1_modifiers(
            keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        wl_display_roundtrip(display);
    };
    qh::wltool::AnswerLines([&](const std::string& line, const std::vector<std::string>& chords) {
        if (line.compare(0, 8, "@offset ") == 0) {
            long long ms = 0;
            const bool ok = static_cast<bool>(std::istringstream(line.substr(8)) >> ms);
            if (ok)
                offsetMs = static_cast<uint32_t>(ms);
            return ok;
        }
        for (const std::string& chord : chords) {
            // "alt+y": the modifiers held around the last key.
            std::vector<xkb_keycode_t> keys;
            std::istringstream parts(chord);
            for (std::string name; std::getline(parts, name, '+');) {
                if (name == "alt")
                    name = "Alt_L";
                else if (name == "shift")
                    name = "Shift_L";
                else if (name == "ctrl")
                    name = "Control_L";
                const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
                const xkb_keycode_t key = sym == XKB_KEY_NoSymbol ? 0 : KeyOf(keymap, sym);
                if (key == 0) {
                    std::fprintf(stderr, "qh_wl_keyboard: no key for '%s'\n", name.c_str());
                    return false;
                }
                keys.push_back(key);
            }
            for (xkb_keycode_t k : keys)
                send(k, true);
            for (auto k = keys.rbegin(); k != keys.rend(); ++k)
                send(*k, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(12));
        }
        return true;
    });

    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwp_virtual_keyboard_manager_v1_destroy(manager);
    qh::wltool::Disconnect(&c);
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return 0;
}

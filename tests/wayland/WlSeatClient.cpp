/*
 * Gives the command-line tools their Wayland connection and their stdin command loop. Connect
 * fills the caller's SSeatClient from the registry's announcements, and Disconnect releases the
 * seat, registry and display, so the caller destroys its manager and devices before that.
 */
#include "WlSeatClient.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace qh::wltool {

namespace {

struct SBinding {
    SSeatClient* client;
    const wl_interface* manager;
};

// Called once per announced global. The first seat and the first matching manager are kept, since
// later ones find the pointer already set.
void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* b = static_cast<SBinding*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && b->client->seat == nullptr)
        b->client->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, b->manager->name) == 0 && b->client->manager == nullptr)
        b->client->manager = wl_registry_bind(registry, name, b->manager, 1);
}
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {OnGlobal, OnGlobalRemove};

}  // namespace

bool Connect(SSeatClient* c, const wl_interface& manager) {
    c->display = wl_display_connect(nullptr);
    if (c->display == nullptr) {
        Fail(*c, "no Wayland display (WAYLAND_DISPLAY)");
        return false;
    }
    SBinding binding{c, &manager};
    c->registry = wl_display_get_registry(c->display);
    wl_registry_add_listener(c->registry, &kRegistry, &binding);
    // Globals arrive as events, so the manager can be checked only after this roundtrip. A missing
    // seat still gives true.
    wl_display_roundtrip(c->display);
    if (c->manager == nullptr) {
        Fail(*c, (std::string("the compositor offers no ") + manager.name).c_str());
        return false;
    }
    return true;
}

void Disconnect(SSeatClient* c) {
    if (c->seat != nullptr)
        wl_seat_destroy(c->seat);
    wl_registry_destroy(c->registry);
    // Disconnecting does not flush, so this makes sure the compositor has handled the destroy
    // requests.
    wl_display_roundtrip(c->display);
    wl_display_disconnect(c->display);
}

std::uint32_t NowMs() {
    using namespace std::chrono;
    // Keeps the low 32 bits, so the value wraps about every 49.7 days.
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int Fail(const SSeatClient& c, const char* what) {
    std::fprintf(stderr, "%s: %s\n", c.tool, what);
    return 2;
}

void AnswerLines(const std::function<bool(const std::string& line,
                                          const std::vector<std::string>& words)>& run) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        const bool ok = run(line, words);
        // std::endl flushes, so a caller waiting on a pipe gets its answer before the next line is
        // read.
        std::cout << (ok ? "ok" : "error") << std::endl;
    }
}

}  // namespace qh::wltool

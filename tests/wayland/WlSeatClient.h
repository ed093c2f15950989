// What our Wayland input tools share: a connection with the seat and the compositor's manager
// of one kind of virtual device bound, the protocol's millisecond clock, and the line protocol
// on stdin (each line a list of words, answered "ok" or "error" once done).
#pragma once

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qh::wltool {

struct SSeatClient {
    const char* tool = "";  // for messages
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    void* manager = nullptr;  // of the interface Connect was given
};

// Connects to WAYLAND_DISPLAY and binds the first seat (if any) and the manager (version 1).
// False with a message on stderr when there is no display or the compositor offers no such
// manager.
bool Connect(SSeatClient* c, const wl_interface& manager);

// Destroys the seat and registry and disconnects, after the compositor took what was sent; the
// tool destroys its device and manager before.
void Disconnect(SSeatClient* c);

// The protocol's time stamp: milliseconds of the monotonic clock, wrapping.
std::uint32_t NowMs();

// Prints "TOOL: what" on stderr; the exit status for it.
int Fail(const SSeatClient& c, const char* what);

// Until stdin ends: each line split into words and given to run, then "ok" (run returned true)
// or "error" on stdout.
void AnswerLines(const std::function<bool(const std::string& line,
                                          const std::vector<std::string>& words)>& run);

}  // namespace qh::wltool

// wldraw: the Wayland yardstick of the whole-program benchmark.
//   wldraw draw SECONDS   a 456 x 323 window that puts a 50 x 295 and a 256 x 100 image on
//                         screen 20 times a second (new content each time), at the meter's and
//                         the spectrum's places: two shared-memory buffers made once, the two
//                         rectangles written into the free one, damaged and committed
// Plain libwayland-client and xdg-shell, so the yardstick carries no toolkit cost.
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kW = 456, kH = 323;

// Filled in by the registry listener; a pointer still null after the first round trip means the
// compositor does not offer that interface.
struct Globals {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
};

// One half of the shared mapping. It is busy from its commit until the compositor releases it, and
// must not be written in between.
struct Buffer {
    wl_buffer* buffer = nullptr;
    std::uint32_t* pixels = nullptr;
    bool busy = false;
};

// Set by the first configure event. xdg-shell forbids attaching a buffer before that event is
// acknowledged.
bool g_configured = false;

// Called once per interface the compositor announces. The compositor is bound at version 4 because
// wl_surface_damage_buffer, used for each frame, first exists there.
void Global(void* data, wl_registry* r, std::uint32_t name, const char* iface, std::uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(iface, wl_compositor_interface.name) == 0)
        g->compositor = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    else if (std::strcmp(iface, wl_shm_interface.name) == 0)
        g->shm = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    else if (std::strcmp(iface, xdg_wm_base_interface.name) == 0)
        g->wm = static_cast<xdg_wm_base*>(wl_registry_bind(r, name, &xdg_wm_base_interface, 1));
}
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

// A compositor may treat a client that does not answer as hung. Answers go out when events are
// dispatched, which the drawing loop does once per frame.
void Ping(void*, xdg_wm_base* wm, std::uint32_t serial) {
    xdg_wm_base_pong(wm, serial);
}
const xdg_wm_base_listener kWm = {Ping};

void SurfaceConfigure(void*, xdg_surface* s, std::uint32_t serial) {
    xdg_surface_ack_configure(s, serial);
    g_configured = true;
}
const xdg_surface_listener kXdgSurface = {SurfaceConfigure};

// The suggested size is ignored, since the buffers have one fixed size.
void TopConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
// A close request is ignored too: the run lasts for the time given.
void TopClose(void*, xdg_toplevel*) {}
// Bound at version 1: the later events are never sent.
const xdg_toplevel_listener kTop = {TopConfigure, TopClose, nullptr, nullptr};

// Runs inside event dispatch on the drawing thread, so the flag needs no lock.
void Release(void* data, wl_buffer*) {
    static_cast<Buffer*>(data)->busy = false;
}
const wl_buffer_listener kBuffer = {Release};

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Waits for an absolute time on the clock Now reads, so late wake-ups do not add up; a time
// already past returns at once. For example, 12.25 splits into 12 s and 250000000 ns.
void SleepUntil(double t) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(t);
    ts.tv_nsec = static_cast<long>((t - ts.tv_sec) * 1e9);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

// Reads and handles whatever the compositor sent, without waiting.
void Drain(wl_display* d) {
    // Reading may be prepared only while the queue is empty, so queued events are handled first.
    while (wl_display_prepare_read(d) != 0)
        wl_display_dispatch_pending(d);
    // Sends pending requests, such as a pong made just above, before looking for input.
    wl_display_flush(d);
    pollfd p{wl_display_get_fd(d), POLLIN, 0};
    // A zero timeout makes this a look, not a wait. A prepared read has to end in either a read or
    // a cancel.
    if (poll(&p, 1, 0) > 0)
        wl_display_read_events(d);
    else
        wl_display_cancel_read(d);
    // Reading merely queues the events; this runs their handlers, including the buffer releases
    // the next choice of buffer depends on.
    wl_display_dispatch_pending(d);
}

// Sets up the window and its buffers, then draws until the time is up. Returns 1 if a checked
// set-up step fails, otherwise 0.
int Draw(double seconds) {
    wl_display* d = wl_display_connect(nullptr);
    if (d == nullptr)
        return 1;
    Globals g;
    wl_registry* registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &kRegistry, &g);
    // Waits until the compositor has announced its interfaces, so the null test below is
    // meaningful.
    wl_display_roundtrip(d);
    if (g.compositor == nullptr || g.shm == nullptr || g.wm == nullptr)
        return 1;
    xdg_wm_base_add_listener(g.wm, &kWm, nullptr);
    wl_surface* surface = wl_compositor_create_surface(g.compositor);
    xdg_surface* xs = xdg_wm_base_get_xdg_surface(g.wm, surface);
    xdg_surface_add_listener(xs, &kXdgSurface, nullptr);
    xdg_toplevel* top = xdg_surface_get_toplevel(xs);
    xdg_toplevel_add_listener(top, &kTop, nullptr);
    xdg_toplevel_set_title(top, "wldraw");
    // A fixed size: a tiling compositor floats it, as it does the program's window.
    xdg_toplevel_set_min_size(top, kW, kH);
    xdg_toplevel_set_max_size(top, kW, kH);
    // This commit carries no buffer; it asks the compositor for the first configure event.
    wl_surface_commit(surface);
    // Blocks until that event is acknowledged, or until the connection fails.
    while (!g_configured && wl_display_dispatch(d) >= 0) {
    }

    // Four bytes per pixel: 456 x 323 x 4 = 589152 bytes, with the second buffer starting at that
    // offset in the same memory.
    const std::size_t one = std::size_t(kW) * kH * 4;
    const int fd = memfd_create("wldraw", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(one * 2)) != 0)
        return 1;
    void* mem = mmap(nullptr, one * 2, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED)
        return 1;
    std::memset(mem, 0, one * 2);
    wl_shm_pool* pool = wl_shm_create_pool(g.shm, fd, static_cast<std::int32_t>(one * 2));
    Buffer buffers[2];
    for (int i = 0; i < 2; ++i) {
        buffers[i].pixels = reinterpret_cast<std::uint32_t*>(static_cast<char*>(mem) + one * i);
        buffers[i].buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(one * i),
                                                      kW, kH, kW * 4, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(buffers[i].buffer, &kBuffer, &buffers[i]);
    }
    // The whole window once, then only the two rectangles.
    wl_surface_attach(surface, buffers[1].buffer, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, kW, kH);
    wl_surface_commit(surface);
    // Leaves buffers[0] as the free one for the first frame.
    buffers[1].busy = true;
    wl_display_flush(d);

    const double start = Now();
    for (long frame = 0;; ++frame) {
        // Each due time is computed from the start and not from the frame before: frame 3 is due
        // 0.15 s in, however late frame 2 was.
        const double at = start + frame * 0.05;
        if (at - start >= seconds)
            break;
        SleepUntil(at);
        Drain(d);
        Buffer* b = !buffers[0].busy ? &buffers[0] : !buffers[1].busy ? &buffers[1] : nullptr;
        // With both buffers still held by the compositor, this frame is skipped and the next keeps
        // its own due time.
        if (b == nullptr)
            continue;
        // A bar height and a spectrum shape that change every frame, as a level meter's do.
        const int level = static_cast<int>((frame * 37) % 295);
        // Fills the bar from the bottom: in frame 1 the level is 37, so rows 258 to 294 are lit.
        // Each pixel of the rectangle is rewritten, so the older content of this buffer does not
        // matter.
        for (int y = 0; y < 295; ++y) {
            std::uint32_t* row = b->pixels + std::size_t(25 + y) * kW + 400;
            const std::uint32_t c = (295 - y) <= level ? 0x00c0ff20u : 0x00202020u;
            for (int x = 0; x < 50; ++x)
                row[x] = c;
        }
        for (int y = 0; y < 100; ++y) {
            std::uint32_t* row = b->pixels + std::size_t(170 + y) * kW + 100;
            for (int x = 0; x < 256; ++x) {
                // Column height, again counted from the bottom: in frame 1, column 10 gets (70 +
                // 13) % 100 = 83, which lights rows 17 to 99.
                const int h = static_cast<int>((x * 7 + frame * 13) % 100);
                row[x] = (100 - y) <= h ? 0x00ffffffu : 0;
            }
        }
        wl_surface_attach(surface, b->buffer, 0, 0);
        // The damage must cover the same places the loops above wrote, or the compositor may go on
        // showing old pixels there.
        wl_surface_damage_buffer(surface, 400, 25, 50, 295);
        wl_surface_damage_buffer(surface, 100, 170, 256, 100);
        wl_surface_commit(surface);
        // The release handler cannot run before this line, as it is called from Drain in a later
        // frame.
        b->busy = true;
        wl_display_flush(d);
    }
    wl_display_disconnect(d);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "draw") == 0)
        return Draw(std::atof(argv[2]));
    std::fprintf(stderr, "usage: wldraw draw SECONDS\n");
    return 2;
}

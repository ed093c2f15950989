// xdraw: the yardsticks on the X side of the whole-program benchmark.
//   xdraw draw SECONDS       a window that puts a 50 x 295 and a 256 x 100 image on screen
//                            20 times a second (new content each time), the least an X client
//                            showing our meter and spectrum must do
//   xdraw probe SPAWN_NS     polls the whole screen every 5 ms and prints the seconds from
//                            SPAWN_NS (CLOCK_REALTIME, nanoseconds) until the first window
//                            pixels appear and until the meter's bar colour appears
// Plain Xlib, so the yardstick carries no toolkit cost.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

void SleepUntil(double t) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(t);
    ts.tv_nsec = static_cast<long>((t - ts.tv_sec) * 1e9);
    clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &ts, nullptr);
}

XImage* MakeImage(Display* d, int w, int h) {
    char* data = static_cast<char*>(std::calloc(std::size_t(w) * h, 4));
    return XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0, data, w, h, 32, 0);
}

int Draw(double seconds) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return 1;
    const int screen = DefaultScreen(d);
    if (DefaultDepth(d, screen) != 24)
        return 1;
    Window w =
        XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, 456, 323, 0, 0, BlackPixel(d, screen));
    XStoreName(d, w, "xdraw");
    XMapWindow(d, w);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XImage* meter = MakeImage(d, 50, 295);
    XImage* spectrum = MakeImage(d, 256, 100);
    XSync(d, False);
    const double start = Now();
    for (long frame = 0;; ++frame) {
        const double at = start + frame * 0.05;
        if (at - start >= seconds)
            break;
        SleepUntil(at);
        // A bar height and a spectrum shape that change every frame, as a level meter's do.
        const int level = static_cast<int>((frame * 37) % 295);
        for (int y = 0; y < 295; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(meter->data + y * meter->bytes_per_line);
            const std::uint32_t c = (295 - y) <= level ? 0x00c0ff20u : 0x00202020u;
            for (int x = 0; x < 50; ++x)
                row[x] = c;
        }
        for (int x = 0; x < 256; ++x) {
            const int h = static_cast<int>((x * 7 + frame * 13) % 100);
            for (int y = 0; y < 100; ++y) {
                auto* row =
                    reinterpret_cast<std::uint32_t*>(spectrum->data + y * spectrum->bytes_per_line);
                row[x] = (100 - y) <= h ? 0x00ffffffu : 0;
            }
        }
        XPutImage(d, w, gc, meter, 0, 0, 400, 25, 50, 295);
        XPutImage(d, w, gc, spectrum, 0, 0, 100, 170, 256, 100);
        XFlush(d);
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
        }
    }
    XDestroyImage(meter);
    XDestroyImage(spectrum);
    XCloseDisplay(d);
    return 0;
}

// The program's meter bars run from green to yellow; nothing else on screen has that colour.
bool IsBarColour(std::uint32_t p) {
    const unsigned g = (p >> 8) & 0xff, b = p & 0xff;
    return g > 120 && b < 60;
}

int Probe(double spawn) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return 1;
    const Window root = DefaultRootWindow(d);
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    XImage* first = XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap);
    if (first == nullptr)
        return 1;
    double window = -1, meter = -1;
    while (Now() - spawn < 15.0 && meter < 0) {
        XImage* img = XGetImage(d, root, 0, 0, w, h, AllPlanes, ZPixmap);
        const double t = Now() - spawn;
        if (img == nullptr)
            return 1;
        int changed = 0, bar = 0;
        for (int y = 0; y < h; y += 2)
            for (int x = 0; x < w; x += 2) {
                const std::uint32_t p = XGetPixel(img, x, y);
                changed += p != XGetPixel(first, x, y);
                bar += IsBarColour(p);
            }
        XDestroyImage(img);
        if (window < 0 && changed > 1000)
            window = t;
        if (bar >= 20)
            meter = t;
        timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
    }
    std::printf("%.3f %.3f\n", window, meter);
    return meter < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "draw") == 0)
        return Draw(std::atof(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "probe") == 0)
        return Probe(std::atof(argv[2]) * 1e-9);
    std::fprintf(stderr, "usage: xdraw draw SECONDS | xdraw probe SPAWN_NS\n");
    return 2;
}

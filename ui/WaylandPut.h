// Puts an image straight onto the screen under a Wayland compositor: a sub-surface of the
// window's own surface, over the view's place, fed from a shared-memory buffer made once. A
// frame is an attach, a damage of the view's rectangle and a commit of the sub-surface alone
// (it is desynchronised), so the window's surface is neither repainted nor committed. Input
// passes through it to the window (its input region is empty). At an output scale of 2 the
// buffer has twice the pixels and each of the picture's pixels fills a 2 x 2 square, as the
// toolkit's own painting would show it, sharp.
//
// Put touches neither the toolkit nor its queue: the display thread commits the frames on the
// toolkit's connection while the UI thread sleeps (libwayland sends requests from any thread).
// The place, the parent surface and the scale come from the toolkit and are followed on the UI
// thread, in Track. With WatchFrames, Put asks for a frame callback now and then: a compositor
// sends none for a surface nobody sees (minimised, on another workspace), and a probe that
// stays unanswered makes Wanted false until the compositor answers. Asking at every frame would
// wake the UI thread at every frame too, as the toolkit reads the shared connection.
//
// The done events come on the put's own queue, dispatched by whoever calls Wanted or Wait.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/ScreenPut.h"

struct wl_buffer;
struct wl_callback;
struct wl_compositor;
struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_shm;
struct wl_shm_pool;
struct wl_subcompositor;
struct wl_subsurface;
struct wl_surface;
class wxWindow;

namespace qh::ui {

class CWaylandPut : public IScreenPut {
public:
    CWaylandPut() = default;
    ~CWaylandPut() override;
    CWaylandPut(const CWaylandPut&) = delete;
    CWaylandPut& operator=(const CWaylandPut&) = delete;

    // UI thread, once w is realised on a Wayland display: binds what it needs on the toolkit's
    // connection (on a queue of its own, so the toolkit's events are not dispatched here) and
    // makes the surface and buffer for nWidth x nHeight pixels. False (nothing made) when the
    // compositor lacks any of it.
    bool Attach(wxWindow* w, int nWidth, int nHeight);
    bool IsAttached() const { return m_pSurface != nullptr; }

    std::uint32_t* Pixels() override { return Picture(); }
    const std::uint32_t* Shown() const override { return Picture(); }
    bool Put() override;
    void Hide() override;
    void Track() override;
    int Scale() const override { return m_nScale; }
    bool Wanted() override;
    void Wait(int nMs) override;
    void Interrupt() override;
    // From now on Put probes whether the pictures are seen (see above).
    void WatchFrames() override { m_bWatchFrames = true; }

    // A probe unanswered for this long after its commit means nobody sees the surface; a new
    // probe goes with the first commit this long after the last answer. Each answer wakes the
    // UI thread (the toolkit reads the connection), and the window's status polls ride on that
    // wake-up: a window put away composes for up to two seconds more.
    static constexpr int kProbeLateMs = 100;
    static constexpr int kProbeEveryMs = 2000;

    struct Buffer {
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;
    };

private:
    // At scale 1 the picture is the buffer itself, so a frame is written once; at other
    // scales (or with no buffer) it is kept apart and spread over the buffer at each Put.
    std::uint32_t* Picture() const {
        return m_nScale == 1 && m_buffer.pixels != nullptr
                   ? m_buffer.pixels
                   : const_cast<std::uint32_t*>(m_picture.data());
    }
    bool MakeBuffers(int scale);
    void ReleaseBuffers();
    void Release();
    // The sub-surface on the window's current surface (a new one after the window was mapped
    // again), at the view's place; false while the window has no surface.
    bool Link();
    void Unlink();
    void DropProbe();

    wxWindow* m_pWindow = nullptr;
    wl_display* m_pDisplay = nullptr;
    wl_event_queue* m_pQueue = nullptr;
    wl_registry* m_pRegistry = nullptr;
    wl_compositor* m_pCompositor = nullptr;
    wl_subcompositor* m_pSubcompositor = nullptr;
    wl_shm* m_pShm = nullptr;
    wl_surface* m_pSurface = nullptr;
    wl_subsurface* m_pSubsurface = nullptr;
    wl_surface* m_pParent = nullptr;
    unsigned m_nCompositorVersion = 0;
    int m_nX = 0, m_nY = 0;  // the view's place on the window's surface
    bool m_bMapped = false;  // a buffer is attached to the sub-surface
    int m_nWidth = 0, m_nHeight = 0;
    int m_nScale = 0;
    // The buffer's memory, made again only when the scale changes.
    int m_fd = -1;
    void* m_pMemory = nullptr;
    std::size_t m_nBytes = 0;
    wl_shm_pool* m_pPool = nullptr;
    Buffer m_buffer;
    std::vector<std::uint32_t> m_picture;  // the picture when it is not the buffer (Picture)
    bool m_bHidden = false;                // Hide until the next Track
    // The probe: under the put's lock, or on the thread that dispatches the queue (the done
    // event), which is the one that calls Put with the lock held.
    bool m_bWatchFrames = false;
    wl_callback* m_pProbe = nullptr;
    std::int64_t m_nProbeSentMs = 0;      // steady clock, when m_pProbe was committed
    std::int64_t m_nProbeAnsweredMs = 0;  // when the last one came back
    int m_wakeFd = -1;                    // ends a Wait

    friend struct CWaylandPutListeners;
};

}  // namespace qh::ui

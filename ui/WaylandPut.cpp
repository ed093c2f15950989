#include "ui/WaylandPut.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wx/window.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace qh::ui {

struct CWaylandPutListeners {
    static void Global(void* data, wl_registry* registry, std::uint32_t name,
                       const char* interface, std::uint32_t version) {
        auto* self = static_cast<CWaylandPut*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0 &&
            self->m_pCompositor == nullptr && version >= 3) {
            // 3: buffer scale; 4: damage in buffer pixels.
            self->m_nCompositorVersion = std::min<std::uint32_t>(version, 4);
            self->m_pCompositor = static_cast<wl_compositor*>(wl_registry_bind(
                registry, name, &wl_compositor_interface, self->m_nCompositorVersion));
        } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0 &&
                   self->m_pSubcompositor == nullptr) {
            self->m_pSubcompositor = static_cast<wl_subcompositor*>(
                wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0 &&
                   self->m_pShm == nullptr) {
            self->m_pShm =
                static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        }
    }
    static void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistry = {Global, GlobalRemove};

    static void Done(void* data, wl_callback* callback, std::uint32_t) {
        auto* self = static_cast<CWaylandPut*>(data);
        if (callback == self->m_pProbe) {
            self->m_pProbe = nullptr;
            self->m_nProbeAnsweredMs = NowMs();
        }
        wl_callback_destroy(callback);
    }
    static constexpr wl_callback_listener kProbe = {Done};

    static std::int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

namespace {

// The toolkit's window for w: its own, and the top-level one that has the wl_surface.
GdkWindow* ViewWindow(wxWindow* w) {
    return w->GTKGetDrawingWindow();
}

}  // namespace

CWaylandPut::~CWaylandPut() {
    Release();
}

bool CWaylandPut::Attach(wxWindow* w, int nWidth, int nHeight) {
    if (IsAttached())
        return true;
    if (w == nullptr || nWidth <= 0 || nHeight <= 0)
        return false;
    GdkWindow* gdkWindow = ViewWindow(w);
    if (gdkWindow == nullptr || !GDK_IS_WAYLAND_WINDOW(gdkWindow))
        return false;
    try {
        m_picture.assign(static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight), 0u);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_pWindow = w;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0)
        return false;
    m_pDisplay = gdk_wayland_display_get_wl_display(gdk_window_get_display(gdkWindow));
    // Our own queue: the toolkit reads the connection, and our events (the globals of the round
    // trip below) are dispatched by us alone, never inside the toolkit's dispatch.
    m_pQueue = wl_display_create_queue(m_pDisplay);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(m_pDisplay));
    if (m_pQueue == nullptr || wrapper == nullptr) {
        if (wrapper != nullptr)
            wl_proxy_wrapper_destroy(wrapper);
        Release();
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), m_pQueue);
    m_pRegistry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(m_pRegistry, &CWaylandPutListeners::kRegistry, this);
    if (wl_display_roundtrip_queue(m_pDisplay, m_pQueue) < 0 || m_pCompositor == nullptr ||
        m_pSubcompositor == nullptr || m_pShm == nullptr) {
        Release();
        return false;
    }
    m_pSurface = wl_compositor_create_surface(m_pCompositor);
    if (m_pSurface == nullptr) {
        Release();
        return false;
    }
    // Clicks and the pointer go to the window beneath, as over the view itself.
    wl_region* none = wl_compositor_create_region(m_pCompositor);
    wl_surface_set_input_region(m_pSurface, none);
    wl_region_destroy(none);
    // Opaque: the compositor need not draw what lies below it.
    wl_region* all = wl_compositor_create_region(m_pCompositor);
    wl_region_add(all, 0, 0, nWidth, nHeight);
    wl_surface_set_opaque_region(m_pSurface, all);
    wl_region_destroy(all);
    if (!MakeBuffers(std::max(1, gdk_window_get_scale_factor(gdkWindow)))) {
        Release();
        return false;
    }
    return true;
}

bool CWaylandPut::MakeBuffers(int scale) {
    ReleaseBuffers();
    const int bw = m_nWidth * scale, bh = m_nHeight * scale;
    m_nBytes = static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh) * 4;
    m_fd = memfd_create("quaverhound-view", MFD_CLOEXEC);
    if (m_fd < 0 || ftruncate(m_fd, static_cast<off_t>(m_nBytes)) != 0)
        return false;
    m_pMemory = mmap(nullptr, m_nBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (m_pMemory == MAP_FAILED) {
        m_pMemory = nullptr;
        return false;
    }
    m_pPool = wl_shm_create_pool(m_pShm, m_fd, static_cast<std::int32_t>(m_nBytes));
    m_buffer.pixels = static_cast<std::uint32_t*>(m_pMemory);
    // XRGB8888 is 0x00RRGGBB in the machine's own words: the picture's layout.
    m_buffer.buffer =
        wl_shm_pool_create_buffer(m_pPool, 0, bw, bh, bw * 4, WL_SHM_FORMAT_XRGB8888);
    wl_surface_set_buffer_scale(m_pSurface, scale);
    m_nScale = scale;
    if (scale == 1)
        std::memcpy(m_buffer.pixels, m_picture.data(), m_picture.size() * 4);
    return true;
}

void CWaylandPut::ReleaseBuffers() {
    // The picture lived in the buffer: it is kept, for Shown and for the next buffer.
    if (m_nScale == 1 && m_buffer.pixels != nullptr)
        std::memcpy(m_picture.data(), m_buffer.pixels, m_picture.size() * 4);
    if (m_buffer.buffer != nullptr)
        wl_buffer_destroy(m_buffer.buffer);
    m_buffer = Buffer{};
    if (m_pPool != nullptr)
        wl_shm_pool_destroy(m_pPool);
    m_pPool = nullptr;
    if (m_pMemory != nullptr)
        munmap(m_pMemory, m_nBytes);
    m_pMemory = nullptr;
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_nScale = 0;
    m_bMapped = false;
}

void CWaylandPut::Release() {
    DropProbe();
    Unlink();
    ReleaseBuffers();
    if (m_pSurface != nullptr)
        wl_surface_destroy(m_pSurface);
    m_pSurface = nullptr;
    if (m_pShm != nullptr)
        wl_shm_destroy(m_pShm);  // wl_shm v1 has no release request
    m_pShm = nullptr;
    if (m_pSubcompositor != nullptr)
        wl_subcompositor_destroy(m_pSubcompositor);
    m_pSubcompositor = nullptr;
    if (m_pCompositor != nullptr)
        wl_compositor_destroy(m_pCompositor);
    m_pCompositor = nullptr;
    if (m_pRegistry != nullptr)
        wl_registry_destroy(m_pRegistry);
    m_pRegistry = nullptr;
    if (m_pQueue != nullptr) {
        // What was asked for leaves now, before the objects' events have nowhere to go.
        wl_display_flush(m_pDisplay);
        wl_event_queue_destroy(m_pQueue);
    }
    m_pQueue = nullptr;
    if (m_wakeFd >= 0)
        close(m_wakeFd);
    m_wakeFd = -1;
}

void CWaylandPut::DropProbe() {
    if (m_pProbe != nullptr)
        wl_callback_destroy(m_pProbe);
    m_pProbe = nullptr;
}

bool CWaylandPut::Link() {
    GdkWindow* view = ViewWindow(m_pWindow);
    if (view == nullptr)
        return false;
    GdkWindow* top = gdk_window_get_toplevel(view);
    wl_surface* parent = top != nullptr ? gdk_wayland_window_get_wl_surface(top) : nullptr;
    if (parent == nullptr) {
        Unlink();
        return false;
    }
    // The view's place on the window's surface: its windows' offsets up to the top level.
    int x = 0, y = 0;
    for (GdkWindow* g = view; g != nullptr && g != top; g = gdk_window_get_parent(g)) {
        int gx = 0, gy = 0;
        gdk_window_get_position(g, &gx, &gy);
        x += gx;
        y += gy;
    }
    if (parent != m_pParent) {
        Unlink();
        m_pSubsurface = wl_subcompositor_get_subsurface(m_pSubcompositor, m_pSurface, parent);
        if (m_pSubsurface == nullptr)
            return false;
        // Its commits show at once, without waiting for the window's next commit.
        wl_subsurface_set_desync(m_pSubsurface);
        m_pParent = parent;
        m_nX = x - 1;  // placed below
    }
    if (x != m_nX || y != m_nY) {
        m_nX = x;
        m_nY = y;
        // A place (and a new sub-surface) takes effect with the window's next commit: one
        // repaint of the view's area by the toolkit brings it.
        wl_subsurface_set_position(m_pSubsurface, x, y);
        m_pWindow->Refresh(false);
    }
    return true;
}

void CWaylandPut::Unlink() {
    if (m_pSubsurface != nullptr)
        wl_subsurface_destroy(m_pSubsurface);  // unmapped at once
    m_pSubsurface = nullptr;
    m_pParent = nullptr;
    m_bMapped = false;
}

void CWaylandPut::Track() {
    if (!IsAttached())
        return;
    if (!m_pWindow->IsShownOnScreen()) {
        Hide();
        return;
    }
    if (!Link())
        return;  // the window has no surface now (unmapped): nothing to show it on
    m_bHidden = false;
    GdkWindow* view = ViewWindow(m_pWindow);
    const int scale = std::max(1, gdk_window_get_scale_factor(view));
    if (scale != m_nScale && !MakeBuffers(scale))
        Release();  // out of memory: the view paints through the toolkit again
}

bool CWaylandPut::Put() {
    if (!IsAttached() || m_bHidden || m_pSubsurface == nullptr || m_nScale <= 0)
        return false;
    const int scale = m_nScale;
    // One buffer, kept attached and rewritten in place. The compositor holds a buffer while it
    // shows it and would send a release for each new one: a wake-up of the UI thread per frame.
    // A compositor that reads it while it is written shows a frame partly new, and the next
    // frame mends it; the frame's own writing (at scale 1 the picture is the buffer) or the
    // spreading below is the only write, a few microseconds of the 50 ms.
    Buffer* b = &m_buffer;
    const int bw = m_nWidth * scale;
    if (scale != 1) {
        for (int y = 0; y < m_nHeight; ++y) {
            const std::uint32_t* src = m_picture.data() + static_cast<std::size_t>(y) * m_nWidth;
            std::uint32_t* row = b->pixels + static_cast<std::size_t>(y) * scale * bw;
            for (int x = 0; x < m_nWidth; ++x)
                std::fill_n(row + x * scale, scale, src[x]);
            for (int r = 1; r < scale; ++r)
                std::memcpy(row + static_cast<std::size_t>(r) * bw, row,
                            static_cast<std::size_t>(bw) * 4);
        }
    }
    wl_surface_attach(m_pSurface, b->buffer, 0, 0);
    if (m_nCompositorVersion >= 4)
        wl_surface_damage_buffer(m_pSurface, 0, 0, bw, m_nHeight * scale);
    else
        wl_surface_damage(m_pSurface, 0, 0, m_nWidth, m_nHeight);
    if (m_bWatchFrames && m_pProbe == nullptr) {
        const std::int64_t now = CWaylandPutListeners::NowMs();
        if (m_nProbeAnsweredMs == 0 || now - m_nProbeAnsweredMs >= kProbeEveryMs) {
            m_pProbe = wl_surface_frame(m_pSurface);
            if (m_pProbe != nullptr) {
                wl_callback_add_listener(m_pProbe, &CWaylandPutListeners::kProbe, this);
                m_nProbeSentMs = now;
            }
        }
    }
    wl_surface_commit(m_pSurface);
    m_bMapped = true;
    // Sent now: the display thread's commits are not the toolkit's to flush.
    wl_display_flush(m_pDisplay);
    return true;
}

void CWaylandPut::Hide() {
    m_bHidden = true;
    if (!m_bMapped || m_pSurface == nullptr)
        return;
    wl_surface_attach(m_pSurface, nullptr, 0, 0);
    wl_surface_commit(m_pSurface);
    wl_display_flush(m_pDisplay);
    m_bMapped = false;
}

bool CWaylandPut::Wanted() {
    if (!m_bWatchFrames || m_pQueue == nullptr)
        return true;
    // The toolkit reads the connection; what it read for us waits on our queue.
    wl_display_dispatch_queue_pending(m_pDisplay, m_pQueue);
    return m_pProbe == nullptr ||
           CWaylandPutListeners::NowMs() - m_nProbeSentMs < kProbeLateMs;
}

void CWaylandPut::Wait(int nMs) {
    if (m_pQueue == nullptr)
        return;
    // The multi-threaded read: the toolkit's thread may read the same connection meanwhile;
    // whichever reads, our events land on our queue. They are dispatched under the lock, as
    // the answer changes what Put does; the wait itself is without it.
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        while (wl_display_prepare_read_queue(m_pDisplay, m_pQueue) != 0)
            wl_display_dispatch_queue_pending(m_pDisplay, m_pQueue);
        if (m_pProbe == nullptr) {
            wl_display_cancel_read(m_pDisplay);
            return;
        }
    }
    wl_display_flush(m_pDisplay);
    pollfd fds[2] = {{wl_display_get_fd(m_pDisplay), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    const int n = poll(fds, 2, nMs);
    if (n > 0 && (fds[0].revents & POLLIN) != 0) {
        wl_display_read_events(m_pDisplay);
    } else {
        wl_display_cancel_read(m_pDisplay);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        wl_display_dispatch_queue_pending(m_pDisplay, m_pQueue);
    }
    std::uint64_t value;
    while (read(m_wakeFd, &value, sizeof(value)) > 0) {
    }
}

void CWaylandPut::Interrupt() {
    if (m_wakeFd < 0)
        return;
    const std::uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof(one));
}

}  // namespace qh::ui

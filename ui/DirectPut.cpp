#include "ui/DirectPut.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <wx/window.h>

#include <cstring>
#include <new>

namespace qh::ui {

namespace {

// The pixels are written as this machine's 32-bit words; Xlib or the server swaps them for a
// server of the other byte order.
int HostByteOrder() {
    const std::uint32_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? LSBFirst : MSBFirst;
}

// Errors while a segment is attached: the server may be unable to reach it.
int g_nAttachErrors = 0;
int CountAttachError(Display*, XErrorEvent*) {
    ++g_nAttachErrors;
    return 0;
}

}  // namespace

CDirectPut::~CDirectPut() {
    Release();
}

void CDirectPut::ReleaseBuffers() {
    auto* display = static_cast<Display*>(m_pDisplay);
    for (int i = 0; i < kMaxBuffers; ++i) {
        auto* image = static_cast<XImage*>(m_pImage[i]);
        auto* shm = static_cast<XShmSegmentInfo*>(m_pShmInfo[i]);
        if (shm != nullptr && m_pBuffer[i] != nullptr)
            XShmDetach(display, shm);  // attached: the server lets go of the segment
        if (image != nullptr) {
            image->data = nullptr;  // the pixels are the segment's or the vector's
            XDestroyImage(image);
        }
        if (shm != nullptr) {
            if (shm->shmaddr != reinterpret_cast<char*>(-1))
                shmdt(shm->shmaddr);
            delete shm;
        }
        m_pImage[i] = nullptr;
        m_pShmInfo[i] = nullptr;
        m_pBuffer[i] = nullptr;
    }
    m_nBuffers = 0;
    m_bShm = false;
    m_plain.clear();
}

void CDirectPut::Release() {
    ReleaseBuffers();
    auto* display = static_cast<Display*>(m_pDisplay);
    if (m_pGc != nullptr)
        XFreeGC(display, static_cast<GC>(m_pGc));
    m_pGc = nullptr;
    if (display != nullptr)
        XCloseDisplay(display);
    m_pDisplay = nullptr;
}

bool CDirectPut::Attach(wxWindow* w, int nWidth, int nHeight, bool bShared) {
    if (IsAttached())
        return true;
    if (w == nullptr || nWidth <= 0 || nHeight <= 0)
        return false;
    GdkWindow* gdkWindow = w->GTKGetDrawingWindow();
    if (gdkWindow == nullptr || !GDK_IS_X11_WINDOW(gdkWindow))
        return false;
    if (gdk_window_get_scale_factor(gdkWindow) != 1)
        return false;
    GdkVisual* visual = gdk_window_get_visual(gdkWindow);
    if (visual == nullptr || gdk_visual_get_depth(visual) != 24 ||
        gdk_visual_get_visual_type(visual) != GDK_VISUAL_TRUE_COLOR)
        return false;
    guint32 r, g, b;
    gdk_visual_get_red_pixel_details(visual, &r, nullptr, nullptr);
    gdk_visual_get_green_pixel_details(visual, &g, nullptr, nullptr);
    gdk_visual_get_blue_pixel_details(visual, &b, nullptr, nullptr);
    if (r != 0xFF0000u || g != 0x00FF00u || b != 0x0000FFu)
        return false;
    // A window of its own on the server, so the image lands exactly on the widget's area and
    // the toolkit's painting of the parent never covers it.
    if (!gdk_window_ensure_native(gdkWindow))
        return false;

    Display* toolkit = GDK_WINDOW_XDISPLAY(gdkWindow);
    // The window is flushed to the server before another connection names it.
    XSync(toolkit, False);
    Display* display = XOpenDisplay(DisplayString(toolkit));
    if (display == nullptr)
        return false;
    m_pDisplay = display;
    m_window = GDK_WINDOW_XID(gdkWindow);
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    // The same visual, as this connection knows it.
    XVisualInfo wanted{};
    wanted.visualid = XVisualIDFromVisual(GDK_VISUAL_XVISUAL(visual));
    int nFound = 0;
    XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &nFound);
    Visual* xVisual = found != nullptr && nFound > 0 ? found->visual : nullptr;
    if (found != nullptr)
        XFree(found);
    GC gc = xVisual != nullptr ? XCreateGC(display, m_window, 0, nullptr) : nullptr;
    if (gc == nullptr) {
        Release();
        return false;
    }
    m_pGc = gc;
    if ((bShared && AttachShared(xVisual, nWidth, nHeight)) ||
        AttachPlain(xVisual, nWidth, nHeight))
        return true;
    Release();
    return false;
}

bool CDirectPut::AttachShared(void* visual, int nWidth, int nHeight) {
    auto* display = static_cast<Display*>(m_pDisplay);
    if (!XShmQueryExtension(display))
        return false;
    const std::size_t bytes =
        static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight) * 4;
    for (int i = 0; i < kMaxBuffers; ++i) {
        auto* shm = new (std::nothrow) XShmSegmentInfo{};
        if (shm == nullptr)
            break;
        m_pShmInfo[i] = shm;
        shm->shmaddr = reinterpret_cast<char*>(-1);
        XImage* image =
            XShmCreateImage(display, static_cast<Visual*>(visual), 24, ZPixmap, nullptr, shm,
                            static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight));
        if (image == nullptr || image->bytes_per_line != nWidth * 4 ||
            image->bits_per_pixel != 32) {
            if (image != nullptr)
                XDestroyImage(image);
            break;
        }
        m_pImage[i] = image;
        image->byte_order = HostByteOrder();
        shm->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm->shmid < 0)
            break;
        shm->shmaddr = static_cast<char*>(shmat(shm->shmid, nullptr, 0));
        if (shm->shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(shm->shmid, IPC_RMID, nullptr);
            break;
        }
        image->data = shm->shmaddr;
        shm->readOnly = True;
        // A server that cannot reach the segment (another machine, another namespace) says
        // so with an error: counted here (Attach runs on the UI thread, the only one that
        // sets the handler), and the plain way is taken instead.
        g_nAttachErrors = 0;
        XErrorHandler previous = XSetErrorHandler(CountAttachError);
        const Bool attached = XShmAttach(display, shm);
        XSync(display, False);
        XSetErrorHandler(previous);
        const bool failed = g_nAttachErrors != 0 || !attached;
        // Gone with the last detach, even if the program is killed.
        shmctl(shm->shmid, IPC_RMID, nullptr);
        if (failed)
            break;  // not attached: undone below like the rest
        m_pBuffer[i] = reinterpret_cast<std::uint32_t*>(shm->shmaddr);
        std::memset(m_pBuffer[i], 0, bytes);
        m_nBuffers = i + 1;
    }
    if (m_nBuffers == kMaxBuffers) {
        m_bShm = true;
        m_nBack = 0;
        m_nShown = 1;
        return true;
    }
    // Partly made: undo all of it.
    ReleaseBuffers();
    return false;
}

bool CDirectPut::AttachPlain(void* visual, int nWidth, int nHeight) {
    auto* display = static_cast<Display*>(m_pDisplay);
    try {
        m_plain.assign(static_cast<std::size_t>(nWidth) * static_cast<std::size_t>(nHeight), 0u);
    } catch (const std::bad_alloc&) {
        return false;
    }
    XImage* image =
        XCreateImage(display, static_cast<Visual*>(visual), 24, ZPixmap, 0,
                     reinterpret_cast<char*>(m_plain.data()), static_cast<unsigned>(nWidth),
                     static_cast<unsigned>(nHeight), 32, nWidth * 4);
    if (image == nullptr) {
        m_plain.clear();
        return false;
    }
    image->byte_order = HostByteOrder();
    m_pImage[0] = image;
    m_pBuffer[0] = m_plain.data();
    m_nBuffers = 1;
    m_nBack = 0;
    m_nShown = 0;
    return true;
}

bool CDirectPut::Put() {
    if (!IsAttached())
        return false;
    auto* display = static_cast<Display*>(m_pDisplay);
    auto* gc = static_cast<GC>(m_pGc);
    auto* image = static_cast<XImage*>(m_pImage[m_nBack]);
    const auto w = static_cast<unsigned>(m_nWidth);
    const auto h = static_cast<unsigned>(m_nHeight);
    // Our own connection: no main loop flushes it.
    if (m_bShm) {
        // No completion event is asked for: it would wake the UI thread once more per frame.
        // The buffer is written again two frames (100 ms) later; a server that has not read
        // it by then shows a frame partly new, and the next frame mends it. The request goes
        // through XCB: Xlib's flush also reads the connection for events, which this one never
        // asks for, two more system calls per put.
        xcb_connection_t* connection = XGetXCBConnection(display);
        const auto* shm = static_cast<const XShmSegmentInfo*>(m_pShmInfo[m_nBack]);
        xcb_shm_put_image(connection, static_cast<xcb_drawable_t>(m_window),
                          static_cast<xcb_gcontext_t>(XGContextFromGC(gc)),
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0,
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 0, 0, 24,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, static_cast<xcb_shm_seg_t>(shm->shmseg),
                          0);
        xcb_flush(connection);
    } else {
        XPutImage(display, m_window, gc, image, 0, 0, 0, 0, w, h);
        XFlush(display);
    }
    m_nShown = m_nBack;
    m_nBack = (m_nBack + 1) % m_nBuffers;
    return true;
}

}  // namespace qh::ui

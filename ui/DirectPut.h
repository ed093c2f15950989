// Puts an image straight onto a widget's own X window, the way a plain X client would: the
// live display changes 20 times a second, and going through the toolkit's repaint cycle for
// that costs a double-buffered repaint of the area, several main-loop wake-ups and a
// composite on the X server per frame. With the shared-memory extension the pixels never
// travel through the socket, so a put never waits for the server to read them. Used only
// where it gives the same picture: an X11 display, a scale factor of 1 and a 24-bit
// true-colour visual with 8 bits per colour. Anywhere else Attach says no and the caller
// paints as usual.
//
// The images go through a connection to the server of the put's own, not the toolkit's, so the
// display thread can put frames while the UI thread sleeps (Xlib connections are not to be
// shared between threads). What lands in the window is the same either way.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/ScreenPut.h"

class wxWindow;

namespace qh::ui {

class CDirectPut : public IScreenPut {
public:
    CDirectPut() = default;
    ~CDirectPut() override;
    CDirectPut(const CDirectPut&) = delete;
    CDirectPut& operator=(const CDirectPut&) = delete;

    // UI thread, once w is realised: gives w a native window and makes the image buffers of
    // nWidth x nHeight pixels. False (and nothing made) when the display cannot take it.
    // Without bShared the pixels always go through the socket.
    bool Attach(wxWindow* w, int nWidth, int nHeight, bool bShared = true);
    bool IsAttached() const { return m_nBuffers > 0; }
    bool UsesSharedMemory() const { return m_bShm; }

    // The buffer the next Put shows, 0x00RRGGBB, row after row without padding. Every pixel
    // is to be written before the Put: with shared memory it is not the buffer last shown.
    std::uint32_t* Pixels() override { return m_pBuffer[m_nBack]; }
    // The picture last put (or zeros before the first).
    const std::uint32_t* Shown() const override { return m_pBuffer[m_nShown]; }

    // The image onto the window, sent at once on the put's own connection.
    bool Put() override;

private:
    bool AttachShared(void* visual, int nWidth, int nHeight);
    bool AttachPlain(void* visual, int nWidth, int nHeight);
    void ReleaseBuffers();  // images, segments and pixels; the GC stays
    void Release();

    static constexpr int kMaxBuffers = 2;
    void* m_pDisplay = nullptr;  // Display*: the put's own connection
    unsigned long m_window = 0;  // the X window
    void* m_pGc = nullptr;       // GC
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bShm = false;
    int m_nBuffers = 0;
    int m_nBack = 0;
    int m_nShown = 0;
    void* m_pImage[kMaxBuffers] = {};  // XImage*
    std::uint32_t* m_pBuffer[kMaxBuffers] = {};
    void* m_pShmInfo[kMaxBuffers] = {};  // XShmSegmentInfo*, when shared
    std::vector<std::uint32_t> m_plain;  // the one buffer without shared memory
};

}  // namespace qh::ui

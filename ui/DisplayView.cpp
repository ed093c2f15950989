/*
 * Shows raster frames in a child window by one of two ways. ShowFrame, on the UI thread, asks once
 * for a direct put. With one, pixels are converted into its buffer and sent at once; without one,
 * they fill the bitmap and a repaint draws it. On the direct way the bitmap lags behind: it is
 * only marked stale and is refilled from the put when a repaint or Bitmap() needs it. The put's
 * lock guards its buffers and the placement counter, since PutFrame may run on another thread.
 */
#include "ui/DisplayView.h"

#include <wx/dcclient.h>
#include <wx/rawbmp.h>

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define QH_SWAP_SSSE3 1
#endif

#include "display/Raster.h"
#include "ui/ToolkitGaps.h"

namespace qh::ui {

namespace {

// 0x00BBGGRR to the screen's 0x00RRGGBB, four pixels at a time where the processor can.
void SwapRedBlueSse2(const COLORREF* src, std::uint32_t* dst, int n) {
    int x = 0;
#if defined(__SSE2__)
    // Worked through for 0x00332211: the low byte 0x11 moves up to 0x110000, 0x33 comes down to
    // the low byte and 0x2200 stays, giving 0x00112233. The loads and stores are the unaligned
    // kind, so neither pointer needs 16-byte alignment.
    const __m128i green = _mm_set1_epi32(0xFF00);
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; x + 4 <= n; x += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i r = _mm_slli_epi32(_mm_and_si128(c, low), 16);
        const __m128i b = _mm_and_si128(_mm_srli_epi32(c, 16), low);
        const __m128i out = _mm_or_si128(_mm_or_si128(r, b), _mm_and_si128(c, green));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), out);
    }
#endif
    // Finishes the last one to three pixels, or does the whole row when built without SSE2.
    for (; x < n; ++x) {
        const std::uint32_t c = src[x];
        dst[x] = ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    }
}

#if defined(QH_SWAP_SSSE3)
// The same with one byte shuffle per four pixels, eight at a time: every pixel of every frame
// goes through here, so it is worth a processor check once.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(const COLORREF* src, std::uint32_t* dst,
                                                       int n) {
    // Bytes R G B 0 of each pixel become B G R 0; the fourth byte is kept zero.
    const __m128i order =
        _mm_setr_epi8(2, 1, 0, -128, 6, 5, 4, -128, 10, 9, 8, -128, 14, 13, 12, -128);
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_shuffle_epi8(a, order));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 4), _mm_shuffle_epi8(b, order));
    }
    // The remainder, under eight pixels, goes to the other version: with n = 21, sixteen are
    // shuffled here, four go through SSE2 and one through the scalar loop.
    SwapRedBlueSse2(src + x, dst + x, n - x);
}
#endif

using SwapFn = void (*)(const COLORREF*, std::uint32_t*, int);

SwapFn PickSwapRedBlue() {
#if defined(QH_SWAP_SSSE3)
    // SSSE3 is enabled for that one function only, so the choice must be made at run time: calling
    // it on a processor without SSSE3 would stop the program with an illegal instruction.
    if (__builtin_cpu_supports("ssse3"))
        return &SwapRedBlueSsse3;
#endif
    return &SwapRedBlueSse2;
}

void SwapRedBlue(const COLORREF* src, std::uint32_t* dst, int n) {
    // Initialised at the first call, and safely so even if the UI and display threads arrive
    // together.
    static const SwapFn swap = PickSwapRedBlue();
    swap(src, dst, n);
}

}  // namespace

CDisplayView::CDisplayView(wxWindow* parent, const wxPoint& pos, int nWidth, int nHeight)
    : wxWindow(parent, wxID_ANY, pos, wxSize(nWidth, nHeight),
               wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
    // Tells the toolkit not to erase the background before a paint event, which would flicker
    // under the picture; OnPaint must therefore cover the area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_bitmap.Create(nWidth, nHeight, 24);
    m_nWidth = m_bitmap.IsOk() ? nWidth : 0;
    m_nHeight = m_bitmap.IsOk() ? nHeight : 0;
    Bind(wxEVT_PAINT, &CDisplayView::OnPaint, this);
    const wxEventTypeTag<wxMouseEvent> mouse[] = {
        wxEVT_LEFT_DOWN, wxEVT_LEFT_UP,      wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN,
        wxEVT_RIGHT_UP,  wxEVT_RIGHT_DCLICK, wxEVT_MOTION};
    for (const auto& type : mouse)
        Bind(type, &CDisplayView::OnMouse, this);
}

void CDisplayView::ShowFrame(const CRaster& raster) {
    if (!m_bitmap.IsOk() || !raster.IsCreated())
        return;
    const int w = std::min(raster.Width(), m_bitmap.GetWidth());
    const int h = std::min(raster.Height(), m_bitmap.GetHeight());
    // Until the window is ready, frames take the bitmap way and the question is asked again at the
    // next one. The flag is set before the attempt, so a refusal is final.
    if (!m_bTriedDirect && qh::ui::ScreenPutReady(this)) {
        m_bTriedDirect = true;
        m_put = qh::ui::MakeScreenPut(this, m_bitmap.GetWidth(), m_bitmap.GetHeight());
        // Release here pairs with the acquire in ScreenPut(): a thread that sees the pointer also
        // sees the finished object behind it.
        m_pPut.store(m_put.get(), std::memory_order_release);
    }
    if (m_put != nullptr) {
        // The mutex has to be recursive: CDurationLabel::SetLabel may already hold it when it
        // calls in here.
        std::lock_guard<std::recursive_mutex> lock(m_put->Lock());
        m_put->Track();
        // Makes CDurationLabel::PutLive see a different placement, so it puts its text again
        // instead of skipping it as already shown.
        ++m_nPlacement;
        PutLocked(raster);
        return;
    }
    {
        // The inner scope ends the raw pixel access before the bitmap is drawn again.
        wxNativePixelData data(m_bitmap);
        if (!data)
            return;
        wxNativePixelData::Iterator row(data);
        for (int y = 0; y < h; ++y) {
            wxNativePixelData::Iterator p = row;
            const COLORREF* src = raster.Row(y);
            for (int x = 0; x < w; ++x, ++p) {
                p.Red() = static_cast<unsigned char>(src[x] & 0xFF);
                p.Green() = static_cast<unsigned char>((src[x] >> 8) & 0xFF);
                p.Blue() = static_cast<unsigned char>((src[x] >> 16) & 0xFF);
            }
            row.OffsetY(data, 1);
        }
    }
    Refresh(false);
}

bool CDisplayView::PutFrame(const CRaster& raster) {
    IScreenPut* put = ScreenPut();
    if (put == nullptr || !raster.IsCreated())
        return false;
    std::lock_guard<std::recursive_mutex> lock(put->Lock());
    return PutLocked(raster);
}

bool CDisplayView::PutLocked(const CRaster& raster) {
    // The bitmap's size is fixed from the view's making; only the pixels change.
    const int stride = m_nWidth;
    // A larger raster is cropped to the view, so no write runs past the put's buffer.
    const int w = std::min(raster.Width(), stride);
    const int h = std::min(raster.Height(), m_nHeight);
    IScreenPut* put = ScreenPut();
    for (int y = 0; y < h; ++y)
        SwapRedBlue(raster.Row(y), put->Pixels() + static_cast<std::size_t>(y) * stride, w);
    m_bBitmapStale = true;  // Shown() below holds it whether or not it reached the screen
    return put->Put();
}

bool CDisplayView::Show(bool bShow) {
    const bool changed = wxWindow::Show(bShow);
    if (!bShow && m_put != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(m_put->Lock());
        m_put->Hide();
        ++m_nPlacement;
    }
    return changed;
}

const wxBitmap& CDisplayView::Bitmap() const {
    SyncBitmap();
    return m_bitmap;
}

void CDisplayView::SyncBitmap() const {
    if (!m_bBitmapStale)
        return;
    // m_put needs no null check: the stale flag is set only in PutLocked, which works through an
    // existing put. Clearing the flag under the lock means a frame put afterwards marks the bitmap
    // stale again.
    std::lock_guard<std::recursive_mutex> lock(m_put->Lock());
    m_bBitmapStale = false;
    wxNativePixelData data(m_bitmap);
    if (!data)
        return;
    const int w = m_bitmap.GetWidth();
    wxNativePixelData::Iterator row(data);
    for (int y = 0; y < m_bitmap.GetHeight(); ++y) {
        wxNativePixelData::Iterator p = row;
        const std::uint32_t* src = m_put->Shown() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x, ++p) {
            // Red sits in the high byte here, unlike in ShowFrame, because the put's buffer is
            // already in screen order.
            p.Red() = static_cast<unsigned char>((src[x] >> 16) & 0xFF);
            p.Green() = static_cast<unsigned char>((src[x] >> 8) & 0xFF);
            p.Blue() = static_cast<unsigned char>(src[x] & 0xFF);
        }
        row.OffsetY(data, 1);
    }
}

void CDisplayView::OnPaint(wxPaintEvent&) {
    // An exposure: the toolkit paints the area itself, so it gets the latest picture too. A
    // repaint also comes whenever the view was mapped again, moved or scaled: the way straight
    // onto the screen follows it from here.
    if (m_put != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(m_put->Lock());
        m_put->Track();
        ++m_nPlacement;
    }
    // Made on both paths, as a paint handler must create its paint DC for the area to count as
    // repainted.
    wxPaintDC dc(this);
    if (m_put == nullptr) {
        PaintPicture(dc);
        return;
    }
    SyncBitmap();
    dc.DrawBitmap(m_bitmap, 0, 0);
}

void CDisplayView::PaintPicture(wxDC& dc) {
    dc.DrawBitmap(m_bitmap, 0, 0);
}

void CDisplayView::OnMouse(wxMouseEvent& event) {
    wxWindow* parent = GetParent();
    wxMouseEvent forwarded(event);
    // Mouse events do not climb to the parent by themselves, so a copy is sent. With the view at
    // (10, 20), a click at (3, 4) reaches the parent as (13, 24).
    forwarded.SetPosition(event.GetPosition() + GetPosition());
    forwarded.SetEventObject(parent);
    forwarded.SetId(parent->GetId());
    parent->GetEventHandler()->ProcessEvent(forwarded);
}

}  // namespace qh::ui

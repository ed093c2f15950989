/*
 * Turns the recorder's state and blink phase into one of a few looks and fills a raster or a
 * device context with it. Show and PutPhase both compare the wanted look with the one last put and
 * its placement, and compose only on a difference. They share the raster and that record, so both
 * work under the screen lock when there is one.
 */
#include "ui/RecordMark.h"

#include <algorithm>
#include <mutex>

namespace qh::ui {

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The outline's width: a fifth of the side, at least a pixel.
int OutlineWidth(int side) {
    // A side of 12 gives 2; a side of 4 would give 0, so it is raised to 1.
    return std::max(1, side / 5);
}

}  // namespace

CRecordMark::CRecordMark(wxWindow* parent, const wxRect& rect)
    : CDisplayView(parent, rect.GetPosition(), rect.width, rect.height) {
    m_raster.Create(rect.width, rect.height);
}

CRecordMark::ELook CRecordMark::LookOf(EState state, bool bBlinkOn) {
    switch (state) {
        case EState::Armed:
            return ELook::Outline;
        case EState::Recording:
            return bBlinkOn ? ELook::Lit : ELook::Dark;
        case EState::Stopped:
            break;
    }
    return ELook::Dark;
}

void CRecordMark::Show(EState state, bool bBlinkOn) {
    const ELook look = LookOf(state, bBlinkOn);
    // The way straight onto the screen may be made by the ShowFrame below: the lock is taken
    // again after it.
    std::unique_lock<std::recursive_mutex> lock;
    if (IScreenPut* put = ScreenPut())
        lock = std::unique_lock<std::recursive_mutex>(put->Lock());
    // Set even when the look is unchanged, since PutPhase reads it to decide whether to blink.
    m_state = state;
    const bool onScreen = IsDirect() ? m_put == look && m_nPutPlacement == Placement()
                                     : m_painted == look && AskedForDirect();
    if (onScreen)
        return;
    // Set before the frame is shown, because PaintPicture draws from this look and not from the
    // raster.
    m_painted = look;
    Compose(look);
    ShowFrame(m_raster);
    if (IScreenPut* put = ScreenPut()) {
        // The mutex is recursive, so taking it again while the outer lock holds it does not block.
        std::lock_guard<std::recursive_mutex> locked(put->Lock());
        m_put = look;
        m_nPutPlacement = Placement();
    }
}

bool CRecordMark::PutPhase(bool bBlinkOn) {
    IScreenPut* put = ScreenPut();
    if (put == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(put->Lock());
    if (m_state != EState::Recording)
        return true;  // steady: what the UI thread put stays
    const ELook look = LookOf(m_state, bBlinkOn);
    if (m_put == look && m_nPutPlacement == Placement())
        return true;
    Compose(look);
    if (!PutFrame(m_raster))
        return false;
    // Noted only after a successful put: a failed one leaves the old look, so the next call tries
    // again.
    m_put = look;
    m_nPutPlacement = Placement();
    return true;
}

void CRecordMark::Compose(ELook look) {
    if (!m_raster.IsCreated())
        return;
    const int w = m_raster.Width();
    const int h = m_raster.Height();
    const int edge = OutlineWidth(w);
    for (int y = 0; y < h; ++y) {
        COLORREF* row = m_raster.Row(y);
        for (int x = 0; x < w; ++x) {
            // With a width of 10 the edge is 2, so columns 0, 1, 8 and 9 are rim.
            const bool rim = x < edge || x >= w - edge || y < edge || y >= h - edge;
            row[x] = look == ELook::Lit || (look == ELook::Outline && rim) ? kRed : kBlack;
        }
    }
}

void CRecordMark::PaintPicture(wxDC& dc) {
    const wxRect where(GetClientSize());
    const bool lit = m_painted == ELook::Lit;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(lit ? wxColour(255, 0, 0) : wxColour(0, 0, 0)));
    dc.DrawRectangle(where);
    if (m_painted == ELook::Outline) {
        const int w = OutlineWidth(where.width);
        dc.SetBrush(wxBrush(wxColour(255, 0, 0)));
        dc.DrawRectangle(where.x, where.y, where.width, w);
        // GetBottom is the last row inside: for height 10 and w 2 the bar starts at 9 + 1 - 2 = 8.
        dc.DrawRectangle(where.x, where.GetBottom() + 1 - w, where.width, w);
        dc.DrawRectangle(where.x, where.y, w, where.height);
        dc.DrawRectangle(where.GetRight() + 1 - w, where.y, w, where.height);
    }
}

}  // namespace qh::ui

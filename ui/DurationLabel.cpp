#include "ui/DurationLabel.h"

#include <wx/dcmemory.h>
#include <wx/rawbmp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ui/DisplayView.h"

namespace qh::ui {

CDurationLabel::CDurationLabel(wxWindow* parent, wxWindowID id, const wxString& label,
                               const wxPoint& pos, const wxSize& size, long style)
    : wxStaticText(parent, id, label, pos, size, style), m_text(label) {}

wxString CDurationLabel::GetLabel() const {
    if (!m_bImage)
        return wxStaticText::GetLabel();
    if (View() != nullptr && View()->ScreenPut() != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(View()->ScreenPut()->Lock());
        if (m_bLiveShown)
            return wxString::FromAscii(m_szLive);
    }
    return m_text;
}

void CDurationLabel::SetLabel(const wxString& label) {
    m_text = label;
    // On a scaled screen the characters rendered once would lose their sharpness: the toolkit
    // label draws them at the screen's pixels (the scale may change while the program runs).
    const bool scaled = View() != nullptr && View()->IsDirect() && View()->DirectScale() != 1;
    if (!m_bUnusable && !scaled && IsShownOnScreen() && Prepare()) {
        // The display thread may be putting a text meanwhile: the composition is shared.
        std::unique_lock<std::recursive_mutex> lock;
        if (View()->ScreenPut() != nullptr)
            lock = std::unique_lock<std::recursive_mutex>(View()->ScreenPut()->Lock());
        if (Compose(label)) {
            m_bLiveShown = false;
            if (!m_bImage) {
                m_bImage = true;
                View()->wxWindow::Show(true);
                View()->Raise();
            }
            View()->ShowFrame(m_raster);
            if ((View()->IsDirect() && View()->DirectScale() == 1) ||
                !View()->AskedForDirect()) {
                UpdateLive();
                return;
            }
            // Only worth it straight onto the screen at its own pixels; scaled by the toolkit
            // the characters rendered once would also lose their sharpness. Straight on a
            // scaled screen: the label while it stays scaled.
            if (!View()->IsDirect())
                m_bUnusable = true;
        }
    }
    HideImage();
    wxStaticText::SetLabel(label);
}

void CDurationLabel::UpdateLive() {
    if (View() == nullptr || View()->ScreenPut() == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(View()->ScreenPut()->Lock());
    m_bLive = m_bImage && m_bPrepared && !m_bUnusable && View()->DirectScale() == 1;
    if (!m_bLive)
        m_bLiveShown = false;
}

bool CDurationLabel::PutLive(const char* text, const std::atomic<unsigned char>& gate) {
    CDisplayView* view = m_pView.load(std::memory_order_acquire);
    if (view == nullptr || view->ScreenPut() == nullptr)
        return false;
    std::lock_guard<std::recursive_mutex> lock(view->ScreenPut()->Lock());
    if (!m_bLive || view->DirectScale() != 1)
        return false;  // the UI thread decides (a new scale: the toolkit's label)
    if (gate.load() != 1)
        return true;  // stopped meanwhile: the UI thread puts the final length
    // The count moves a block at a time, so most frames bring the text already shown.
    if (m_bLiveShown && m_nLivePlacement == view->Placement() &&
        std::strncmp(m_szLive, text, sizeof(m_szLive)) == 0)
        return true;
    if (!ComposeAscii(text) || !view->PutFrame(m_raster))
        return false;
    std::snprintf(m_szLive, sizeof(m_szLive), "%s", text);
    m_bLiveShown = true;
    m_nLivePlacement = view->Placement();
    return true;
}

bool CDurationLabel::SetFont(const wxFont& font) {
    Invalidate();
    return wxStaticText::SetFont(font);
}

bool CDurationLabel::SetForegroundColour(const wxColour& colour) {
    Invalidate();
    return wxStaticText::SetForegroundColour(colour);
}

bool CDurationLabel::SetBackgroundColour(const wxColour& colour) {
    Invalidate();
    return wxStaticText::SetBackgroundColour(colour);
}

void CDurationLabel::Invalidate() {
    m_bPrepared = false;
    UpdateLive();  // before the look changes under the display thread
    // The toolkit label takes over again until the next text, in the new look.
    if (HideImage())
        wxStaticText::SetLabel(m_text);
}

bool CDurationLabel::HideImage() {
    if (!m_bImage)
        return false;
    m_bImage = false;
    UpdateLive();
    if (View() != nullptr)
        View()->Hide();
    return true;
}

bool CDurationLabel::Prepare() {
    if (m_bPrepared)
        return true;
    const wxSize size = GetSize();
    if (size.x <= 0 || size.y <= 0)
        return false;
    if (View() == nullptr) {
        auto* view = new CDisplayView(GetParent(), GetPosition(), size.x, size.y);
        view->Hide();
        m_pView.store(view, std::memory_order_release);
    } else if (View()->GetSize() != size) {
        m_bUnusable = true;  // resized after the first text: stay a plain label
        return false;
    }
    if (!m_raster.IsCreated() && !m_raster.Create(size.x, size.y))
        return false;

    const wxFont font = GetFont();
    int maxAdvance = 0, height = 0;
    {
        wxBitmap probe(1, 1, 24);
        wxMemoryDC dc(probe);
        dc.SetFont(font);
        for (int i = 0; kCharacters[i] != '\0'; ++i) {
            const wxSize e = dc.GetTextExtent(wxString(kCharacters[i]));
            m_glyphs[i].advance = e.x;
            maxAdvance = std::max(maxAdvance, e.x);
            height = std::max(height, e.y);
        }
    }
    if (maxAdvance <= 0 || height <= 0)
        return false;
    // Antialiased edges can reach past a character's advance on either side.
    m_nPad = std::max(2, height / 6);
    m_nCellWidth = maxAdvance + 2 * m_nPad;
    m_nTop = 0;  // the toolkit's labels hold their text at the top
    const int cellHeight = size.y;

    // White on black gives the coverage; the colours are applied when composing.
    wxBitmap cell(m_nCellWidth, cellHeight, 24);
    for (int i = 0; kCharacters[i] != '\0'; ++i) {
        {
            wxMemoryDC dc(cell);
            dc.SetBackground(*wxBLACK_BRUSH);
            dc.Clear();
            dc.SetFont(font);
            dc.SetTextForeground(*wxWHITE);
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            dc.DrawText(wxString(kCharacters[i]), m_nPad, m_nTop);
        }
        Glyph& g = m_glyphs[i];
        g.coverage.assign(static_cast<std::size_t>(m_nCellWidth) * cellHeight, 0);
        wxNativePixelData data(cell);
        if (!data)
            return false;
        wxNativePixelData::Iterator row(data);
        for (int y = 0; y < cellHeight; ++y) {
            wxNativePixelData::Iterator p = row;
            for (int x = 0; x < m_nCellWidth; ++x, ++p) {
                const int v = std::max({int(p.Red()), int(p.Green()), int(p.Blue())});
                g.coverage[static_cast<std::size_t>(y) * m_nCellWidth + x] =
                    static_cast<std::uint8_t>(v);
            }
            row.OffsetY(data, 1);
        }
    }
    m_sum.assign(static_cast<std::size_t>(size.x) * size.y, 0);
    // Read here, on the UI thread: composing may happen on the display thread.
    const wxColour fg = GetForegroundColour();
    const wxColour bg = GetBackgroundColour();
    for (int a = 0; a < 256; ++a)
        m_shade[a] = RGB(bg.Red() + (fg.Red() - bg.Red()) * a / 255,
                         bg.Green() + (fg.Green() - bg.Green()) * a / 255,
                         bg.Blue() + (fg.Blue() - bg.Blue()) * a / 255);
    m_bPrepared = true;
    return true;
}

bool CDurationLabel::Compose(const wxString& text) {
    char ascii[64];
    std::size_t n = 0;
    for (wxUniChar ch : text) {
        if (!ch.IsAscii() || ch == 0 || n + 1 >= sizeof(ascii))
            return false;  // not rendered beforehand
        ascii[n++] = static_cast<char>(ch);
    }
    ascii[n] = '\0';
    return ComposeAscii(ascii);
}

bool CDurationLabel::ComposeAscii(const char* text) {
    const int w = m_raster.Width();
    const int h = m_raster.Height();
    std::fill(m_sum.begin(), m_sum.end(), 0);
    int pen = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        const char* at = std::strchr(kCharacters, *p);
        if (at == nullptr)
            return false;  // not rendered beforehand
        const Glyph& g = m_glyphs[at - kCharacters];
        const int left = pen - m_nPad;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = &g.coverage[static_cast<std::size_t>(y) * m_nCellWidth];
            std::uint16_t* dst = &m_sum[static_cast<std::size_t>(y) * w];
            for (int x = std::max(0, -left); x < m_nCellWidth && left + x < w; ++x)
                dst[left + x] = static_cast<std::uint16_t>(dst[left + x] + src[x]);
        }
        pen += g.advance;
    }
    for (int y = 0; y < h; ++y) {
        COLORREF* row = m_raster.Row(y);
        const std::uint16_t* sum = &m_sum[static_cast<std::size_t>(y) * w];
        for (int x = 0; x < w; ++x)
            row[x] = m_shade[std::min<int>(sum[x], 255)];
    }
    return true;
}

}  // namespace qh::ui

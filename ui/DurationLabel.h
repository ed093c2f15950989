// The recording's elapsed time, a label whose text changes with every display frame. A toolkit
// label lays the whole window out again at each new text (with several round trips to the X
// server each time); this one keeps the toolkit label for its place, font and colours, and
// shows new texts in an image above it that is composed from characters rendered once and put
// straight onto the screen. Where that cannot be done (no way straight onto the screen, a
// scaled display, a character not rendered beforehand) it is an ordinary label.
//
// Once the image shows, the display thread may put the texts of its frames there itself
// (PutLive), so a recording's running time wakes no other thread. What both threads share (the
// image, the composition and whether texts may go live) is guarded by the view's screen lock;
// the UI thread changes the look only after taking the live way away under that lock.
#pragma once

#include <wx/stattext.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "display/Raster.h"

namespace qh::ui {

class CDisplayView;

class CDurationLabel : public wxStaticText {
public:
    CDurationLabel(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& pos,
                   const wxSize& size, long style);

    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override;
    bool SetFont(const wxFont& font) override;
    bool SetForegroundColour(const wxColour& colour) override;
    bool SetBackgroundColour(const wxColour& colour) override;

    // True while texts are shown in the image (for tests).
    bool ShowsImage() const { return m_bImage; }

    // Any thread: while the image shows at the screen's own pixels, composes the ASCII text
    // and puts it straight there, provided gate still holds 1 under the lock (a recording's
    // flag: a stop clears it before the UI thread puts the final length). False when nothing
    // was put: the UI thread is to set the label.
    bool PutLive(const char* text, const std::atomic<unsigned char>& gate);

private:
    static constexpr const char* kCharacters = "0123456789:";

    struct Glyph {
        int advance = 0;
        std::vector<std::uint8_t> coverage;  // m_nCellWidth x height, 0..255
    };

    // The characters in the current font and colours; false when the image cannot be used.
    bool Prepare();
    bool Compose(const wxString& text);
    bool ComposeAscii(const char* text);
    // Whether the display thread may put texts; under the view's lock. UI thread.
    void UpdateLive();
    void Invalidate();
    // Back to the toolkit label's own drawing; false when the image was not showing.
    bool HideImage();

    wxString m_text;
    bool m_bImage = false;     // texts go to the image
    bool m_bPrepared = false;  // glyphs rendered for the current font and colours
    bool m_bUnusable = false;  // tried, and the image cannot be used here
    // Made by the UI thread at the first text, read by the display thread's PutLive: published
    // once made, never changed after.
    std::atomic<CDisplayView*> m_pView{nullptr};
    CDisplayView* View() const { return m_pView.load(std::memory_order_acquire); }
    CRaster m_raster;
    int m_nPad = 0;        // pixels of each cell left of the character's origin
    int m_nCellWidth = 0;  // advance plus padding on both sides
    int m_nTop = 0;        // the text's top in the label
    Glyph m_glyphs[11];
    std::vector<std::uint16_t> m_sum;  // coverage sums of one composition
    // The pixel for each coverage, from the background to the text's colour: taken with the
    // glyphs, so composing blends nothing.
    COLORREF m_shade[256] = {};
    // Under the view's lock: texts may go live; the last text put live (shown while set), and
    // the view's placement it was put in (the same text again is not put again).
    bool m_bLive = false;
    bool m_bLiveShown = false;
    char m_szLive[32] = {};
    unsigned m_nLivePlacement = 0;
};

}  // namespace qh::ui

// The main window's controls: template 102 in dialog units, which is also the tab order, made
// into the toolkit's controls at the window's font.
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <iterator>

#include "ui/DialogLook.h"
#include "ui/DurationLabel.h"
#include "ui/HyperLink.h"
#include "ui/RecorderDlg.h"
#include "ui/Resource.h"
#include "ui/SkinArt.h"

using qh::CRecorderDlg;

using qh::ui::CDurationLabel;

using qh::ui::DuRect;

namespace {

// The window's client area in dialog units; 456 x 323 pixels at 96 dpi.
constexpr DuRect kClientDu{0, 0, 304, 199};

// The format radios take no part in tab traversal: only 1000, 1001, 1007 and 1010 are stops.
class CNoTabRadioButton : public wxRadioButton {
public:
    using wxRadioButton::wxRadioButton;
    // Refuses only focus that comes from the keyboard. A mouse click can still select a radio and
    // give it focus.
    bool AcceptsFocusFromKeyboard() const override { return false; }
};

enum class Kind { PushButton, Edit, Static, GroupBox, FormatRadios, Bitmap };

// One row of the table below, filled by position: the order of these fields must match the order
// of the values in each row.
struct ControlSpec {
    Kind kind;
    int id;
    const char* text;
    DuRect du;  // for a bitmap only x and y count: it takes the size of its image
    // Read for bitmap rows only; the other rows hold 0.
    int bitmap;
};

// Template 102, in template order, which is also the tab order.
const ControlSpec kTemplate[] = {
    {Kind::PushButton, IDC_RECORD, "Record", {7, 40, 47, 30}, 0},
    {Kind::Edit, IDC_PATH, "", {44, 17, 186, 12}, 0},
    {Kind::Static, wxID_ANY, "File name :", {7, 19, 34, 8}, 0},
    {Kind::GroupBox, wxID_ANY, "Spectrum", {7, 94, 245, 79}, 0},
    {Kind::Static, wxID_ANY, "LEFT", {20, 111, 19, 9}, 0},
    {Kind::Static, wxID_ANY, "RIGHT", {19, 142, 27, 9}, 0},
    {Kind::GroupBox, wxID_ANY, "Duration", {65, 37, 136, 33}, 0},
    {Kind::Static, IDC_DURATION, "00:00:00:000", {95, 47, 90, 17}, 0},
    {Kind::FormatRadios, wxID_ANY, nullptr, {0, 0, 0, 0}, 0},  // kFormatRadios, here
    {Kind::Static, IDC_STATUS, "Ready", {7, 74, 242, 19}, 0},
    {Kind::PushButton, IDC_ENCODER_HELP, "?", {242, 51, 10, 10}, 0},
    {Kind::Static, IDC_LINK_SITE, kMakerSite, {62, 176, 132, 8}, 0},
    {Kind::Bitmap, wxID_ANY, nullptr, {291, 3, 0, 0}, IDB_CLOSE},
    {Kind::Static, wxID_ANY, "Quaverhound", {14, 2, 86, 8}, 0},
    {Kind::Bitmap, wxID_ANY, nullptr, {282, 3, 0, 0}, IDB_MINIMIZE},
    {Kind::PushButton, IDC_SET_PATH, "Set", {232, 17, 19, 13}, 0},
    {Kind::Bitmap, wxID_ANY, nullptr, {0, 2, 0, 0}, IDB_LOGO},
};

// The format radios, one per row of qh::kRecordingFormats, in the template's order; each
// shows its row's label.
struct FormatRadioSpec {
    qh::EFormat format;
    int id;
    DuRect du;
};
// A column beside the duration, 13 units apart, its middle level with the duration's; the "?"
// about the encoder stays beside MP3.
const FormatRadioSpec kFormatRadios[] = {
    {qh::kFormatMp3, IDC_RADIO_MP3, {209, 52, 29, 8}},
    {qh::kFormatWav, IDC_RADIO_WAV, {209, 39, 31, 8}},
    {qh::kFormatFlac, IDC_RADIO_FLAC, {209, 65, 31, 8}},
};
static_assert(std::size(kFormatRadios) == qh::kFormatCount,
              "every output format needs a place for its radio on the skin");

// An id without a case of its own gets the logo, so a new image needs a case here or it shows the
// wrong picture without any error.
wxBitmap SkinBitmap(int id) {
    switch (id) {
        case IDB_CLOSE:
            return qh::ui::MakeCloseGlyph();
        case IDB_MINIMIZE:
            return qh::ui::MakeMinimizeGlyph();
        default:
            return qh::ui::MakeLogo();
    }
}

}  // namespace

void CRecorderDlg::CreateControls() {
    SetClientSize(qh::ui::DuToWindow(this, kClientDu).GetSize());
    const wxFont font = GetFont();
    bool firstRadio = true;
    for (const ControlSpec& c : kTemplate) {
        const wxRect r = qh::ui::DuToWindow(this, c.du);
        const wxString text = wxString::FromUTF8(c.text != nullptr ? c.text : "");
        wxWindow* w = nullptr;
        switch (c.kind) {
            case Kind::PushButton:
                w = new wxButton(this, c.id, text, r.GetPosition(), r.GetSize());
                break;
            case Kind::Edit:
                w = new wxTextCtrl(this, c.id, text, r.GetPosition(), r.GetSize(), wxBORDER_SUNKEN);
                break;
            case Kind::Static:
                if (c.id == IDC_DURATION)
                    w = new CDurationLabel(this, c.id, text, r.GetPosition(), r.GetSize(),
                                           wxST_NO_AUTORESIZE | wxALIGN_LEFT);
                else
                    w = new wxStaticText(this, c.id, text, r.GetPosition(), r.GetSize(),
                                         wxST_NO_AUTORESIZE | wxALIGN_LEFT);
                break;
            case Kind::GroupBox:
                w = new wxStaticBox(this, c.id, text, r.GetPosition(), r.GetSize());
                break;
            case Kind::FormatRadios:
                for (const FormatRadioSpec& f : kFormatRadios) {
                    const wxRect place = qh::ui::DuToWindow(this, f.du);
                    auto* radio = new CNoTabRadioButton(
                        this, f.id, wxString::FromUTF8(qh::kRecordingFormats[f.format].pszLabel),
                        place.GetPosition(), place.GetSize(), firstRadio ? wxRB_GROUP : 0);
                    firstRadio = false;
                    radio->SetFont(font);
                    m_formatRadios[f.format] = radio;
                }
                continue;
            case Kind::Bitmap: {
                const wxBitmap bmp = SkinBitmap(c.bitmap);
                w = new wxStaticBitmap(this, wxID_ANY, bmp, r.GetPosition(),
                                       FromDIP(bmp.GetSize()));
                break;
            }
        }
        w->SetFont(font);
        if (c.kind == Kind::Static)
            qh::ui::FitLabel(w);
    }
    m_btnRecord = wxStaticCast(FindWindow(IDC_RECORD), wxButton);
    m_editPath = wxStaticCast(FindWindow(IDC_PATH), wxTextCtrl);
    m_staticStatus = wxStaticCast(FindWindow(IDC_STATUS), wxStaticText);
    m_staticDuration = wxStaticCast(FindWindow(IDC_DURATION), wxStaticText);
    m_linkSite = wxStaticCast(FindWindow(IDC_LINK_SITE), wxStaticText);
}

#include "ui/DialogLook.h"

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/window.h>

#include "ui/PathText.h"
#include "ui/ToolkitGaps.h"

namespace qh::ui {

namespace {
// Base units of the template font: 6 x 13 pixels per 4 x 8 dialog units.
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;

int MulDivRound(int value, int mul, int div) {
    const long long p = static_cast<long long>(value) * mul;
    const long long half = div / 2;
    return static_cast<int>(p >= 0 ? (p + half) / div : -((-p + half) / div));
}
}  // namespace

int DuToPxX(int du) {
    return MulDivRound(du, kBaseX, 4);
}
int DuToPxY(int du) {
    return MulDivRound(du, kBaseY, 8);
}
wxPoint DuToPx(int x, int y) {
    return wxPoint(DuToPxX(x), DuToPxY(y));
}
wxSize DuToPx(wxSize du) {
    return wxSize(DuToPxX(du.x), DuToPxY(du.y));
}
wxRect DuToPx(const DuRect& du) {
    return wxRect(DuToPxX(du.x), DuToPxY(du.y), DuToPxX(du.cx), DuToPxY(du.cy));
}

wxRect DuToWindow(const wxWindow* w, const DuRect& du) {
    const wxRect r = DuToPx(du);
    return wxRect(w->FromDIP(r.GetPosition()), w->FromDIP(r.GetSize()));
}

wxFont MakeFont(const wxWindow* w, const wxString& face, int pixelHeight) {
    // A character height in pixels is an em of that many pixels: as points at the resolution
    // the toolkit turns points into pixels with. (wx's own pixel sizes measure whole lines.)
    const double points = w->FromDIP(pixelHeight) * 72.0 / FontResolution();
    // The template's faces are narrow; these stand-ins come closest in width, so the texts
    // still fit the template's rectangles.
    static const char* const kStandIns[] = {"DejaVu Sans Condensed", "Liberation Sans", "Arial"};
    wxFontInfo info(points);
    if (FontFamilyInstalled(face.utf8_str()))
        return wxFont(info.FaceName(face));
    for (const char* standIn : kStandIns)
        if (FontFamilyInstalled(standIn))
            return wxFont(info.FaceName(standIn));
    return wxFont(info.Family(wxFONTFAMILY_SWISS));
}

wxFont MakeTemplateFont(const wxWindow* w) {
    return WithSolidEdges(MakeFont(w, "MS Sans Serif", 11));
}

void FitLabel(wxWindow* label) {
    const int textWidth = label->GetTextExtent(label->GetLabel()).x;
    const wxSize size = label->GetSize();
    if (textWidth > size.x)
        label->SetSize(wxSize(textWidth, size.y));
}

void ApplyDialogColours(wxWindow* dialog) {
    dialog->SetBackgroundColour(kDialogBackground);
    dialog->SetForegroundColour(kDialogText);
    for (wxWindow* child : dialog->GetChildren()) {
        if (dynamic_cast<wxStaticBox*>(child)) {
            // Only the label: a frame with a background of its own would paint over what the
            // dialog draws inside it (the record square, the spectrum).
            child->SetForegroundColour(kDialogText);
        } else if (dynamic_cast<wxRadioButton*>(child) || dynamic_cast<wxCheckBox*>(child)) {
            child->SetBackgroundColour(kDialogBackground);
            child->SetForegroundColour(kDialogText);
            // The colour above holds in every state; a control the user cannot use must
            // still look so.
            SetDisabledTextColour(child, kDialogDisabledText);
        } else if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxStaticBitmap*>(child)) {
            child->SetBackgroundColour(kDialogBackground);
            child->SetForegroundColour(kDialogText);
        }
    }
}

wxString FromNative(const char* text) {
    if (text == nullptr || *text == '\0')
        return wxString();
    return ShownText(text);
}

}  // namespace qh::ui

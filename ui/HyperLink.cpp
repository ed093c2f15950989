#include "ui/HyperLink.h"

#include <wx/cursor.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "ui/RecorderServices.h"
#include "ui/Resource.h"
#include "ui/ToolkitGaps.h"

using qh::CHyperLink;

using qh::ui::SystemDesktop;

std::string qh::ui::MakerUrl(const char* pszPathAndQuery) {
    return std::string(kMakerSite) + pszPathAndQuery;
}

void qh::ui::SetUpMakerLink(CHyperLink* link, const char* pszPathAndQuery) {
    link->SetLinkColor(wxColour(125, 125, 125));
    link->SetHoverColor(wxColour(255, 255, 255));
    link->SetVisitedColor(wxColour(255, 255, 255));
    link->SetURL(wxString::FromUTF8(MakerUrl(pszPathAndQuery)));
    link->EnableToolTip(true);
    link->SetToolTipText("Help, last versions, contact, manual...");
    link->SetToolTipBkColor(wxColour(0, 0, 0));
    link->SetToolTipTextColor(wxColour(255, 255, 255));
}

namespace {

// The desktop's own choice of browser.
void OpenWithDesktop(const wxString& url) {
    SystemDesktop().OpenUrl(url.utf8_string());
}

CHyperLink::Opener& CurrentOpener() {
    static CHyperLink::Opener s_opener = OpenWithDesktop;
    return s_opener;
}

}  // namespace

CHyperLink::CHyperLink(wxStaticText* pStatic) : m_pStatic(pStatic), m_leaveWatch(this) {}

void CHyperLink::CLeaveWatch::Notify() {
    m_pLink->TrackPointer(wxGetMousePosition());
}

CHyperLink* CHyperLink::Attach(wxStaticText* pStatic) {
    auto* link = new CHyperLink(pStatic);
    pStatic->SetClientObject(link);

    // The dialog's font, underlined; face, size and weight stay the dialog's.
    wxFont font = pStatic->GetFont();
    if (font.IsOk()) {
        font.SetUnderlined(true);
        pStatic->SetFont(font);
    }
    // The desktop's own hand, over the text only. (Not as the static's own cursor: a GTK label
    // shares its parent's window, which would then show the hand all over.)
    pStatic->Bind(wxEVT_SET_CURSOR, [](wxSetCursorEvent& e) { e.SetCursor(wxCURSOR_HAND); });

    pStatic->Bind(wxEVT_MOTION, &CHyperLink::OnMouseMove, link);
    qh::ui::SendEveryMotion(pStatic);
    pStatic->Bind(wxEVT_LEFT_DOWN, &CHyperLink::OnLeftDown, link);

    // No tooltip text yet: nothing pops up until the owner sets one.
    pStatic->UnsetToolTip();
    pStatic->SetForegroundColour(link->GetTextColour());
    return link;
}

CHyperLink* CHyperLink::Of(wxWindow* w) {
    return w != nullptr ? dynamic_cast<CHyperLink*>(w->GetClientObject()) : nullptr;
}

void CHyperLink::SetLinkColor(const wxColour& cr) {
    m_crLinkColor = cr;
    m_pStatic->SetForegroundColour(GetTextColour());
}

void CHyperLink::SetHoverColor(const wxColour& cr) {
    m_crHoverColor = cr;
    m_pStatic->SetForegroundColour(GetTextColour());
}

void CHyperLink::SetVisitedColor(const wxColour& cr) {
    m_crVisitedColor = cr;
    m_pStatic->SetForegroundColour(GetTextColour());
}

void CHyperLink::SetToolTipText(const wxString& text) {
    if (!m_bToolTipEnabled)
        return;
    m_pStatic->SetToolTip(text);
    qh::ui::SetToolTipColours(m_pStatic, m_crToolTipBk, m_crToolTipText);
}

void CHyperLink::SetToolTipBkColor(const wxColour& cr) {
    m_crToolTipBk = cr;
    qh::ui::SetToolTipColours(m_pStatic, m_crToolTipBk, m_crToolTipText);
}

void CHyperLink::SetToolTipTextColor(const wxColour& cr) {
    m_crToolTipText = cr;
    qh::ui::SetToolTipColours(m_pStatic, m_crToolTipBk, m_crToolTipText);
}

wxColour CHyperLink::GetTextColour() const {
    // A visited link keeps its colour even under the pointer.
    if (m_bVisited)
        return m_crVisitedColor;
    return m_bOverControl ? m_crHoverColor : m_crLinkColor;
}

void CHyperLink::OnMouseMove(wxMouseEvent& event) {
    event.Skip();
    TrackPointer(m_pStatic->ClientToScreen(event.GetPosition()));
}

void CHyperLink::TrackPointer(const wxPoint& screen) {
    const bool inside = m_pStatic->GetScreenRect().Contains(screen);
    if (inside == m_bOverControl)
        return;  // moves within the text (or away from it) repaint nothing
    m_bOverControl = inside;
    Redraw();
    // A GTK label has no window of its own: it hears no "left" and, unlike a window, cannot
    // capture the mouse (the parent would get every event). So while the pointer is over
    // the text its position is looked at a few times a second, and the first look outside is
    // the leaving.
    if (inside) {
        m_leaveWatch.Start(kLeaveWatchMs);
    } else {
        m_leaveWatch.Stop();
        // The hand was set on the window the label shares with its parent; give it back.
        qh::ui::ResetSharedCursor(m_pStatic);
    }
}

void CHyperLink::OnLeftDown(wxMouseEvent& event) {
    if (!wxRect(m_pStatic->GetClientSize()).Contains(event.GetPosition())) {
        event.Skip();
        return;
    }
    OnClicked();
}

void CHyperLink::OnClicked() {
    GotoURL(m_strURL);
    // Visited even when no browser could be started: the opener reports nothing.
    m_bVisited = true;
    m_pStatic->SetForegroundColour(GetTextColour());
    m_pStatic->Refresh();
}

void CHyperLink::Redraw() {
    ++m_nRedraws;
    m_pStatic->SetForegroundColour(GetTextColour());
    m_pStatic->Refresh();
    m_pStatic->Update();
}

void CHyperLink::GotoURL(const wxString& strURL) {
    const Opener opener = CurrentOpener();  // a copy: the opener may replace itself
    opener(strURL);
}

CHyperLink::Opener CHyperLink::SetOpener(Opener opener) {
    Opener previous = CurrentOpener();
    CurrentOpener() = opener ? std::move(opener) : Opener(OpenWithDesktop);
    return previous;
}

#include "ui/HyperLink.h"

#include <wx/cursor.h>
#include <wx/event.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "ui/GtkHooks.h"
#include "ui/Resource.h"

std::string MakerUrl(const char* pszPathAndQuery) {
    return std::string(kMakerSite) + pszPathAndQuery;
}

void SetUpMakerLink(CHyperLink* link, const char* pszPathAndQuery) {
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

// The desktop's own choice of browser, through its URL opener. The URL is one argument of an
// argument vector, never part of a command line, so nothing in it can reach a shell.
void OpenWithDesktop(const wxString& url) {
    const wxScopedCharBuffer utf8 = url.utf8_str();
    const char* argv[] = {"xdg-open", utf8.data(), nullptr};
    wxExecute(argv, wxEXEC_ASYNC | wxEXEC_HIDE_CONSOLE);
}

CHyperLink::Opener& CurrentOpener() {
    static CHyperLink::Opener s_opener = OpenWithDesktop;
    return s_opener;
}

}  // namespace

CHyperLink::CHyperLink(wxStaticText* pStatic) : m_pStatic(pStatic) {}

CHyperLink* CHyperLink::Attach(wxStaticText* pStatic) {
    auto* link = new CHyperLink(pStatic);
    pStatic->SetClientObject(link);

    // The dialog's font, underlined; face, size and weight stay the dialog's.
    wxFont font = pStatic->GetFont();
    if (font.IsOk()) {
        font.SetUnderlined(true);
        pStatic->SetFont(font);
    }
    // The cursor of the static itself covers the moments the mouse is captured; the set-cursor
    // answer covers the moves over it before that.
    pStatic->SetCursor(wxCursor(wxCURSOR_HAND));
    pStatic->Bind(wxEVT_SET_CURSOR, [](wxSetCursorEvent& e) { e.SetCursor(wxCURSOR_HAND); });

    pStatic->Bind(wxEVT_MOTION, &CHyperLink::OnMouseMove, link);
    pStatic->Bind(wxEVT_LEFT_DOWN, &CHyperLink::OnLeftDown, link);
    pStatic->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CHyperLink::OnCaptureLost, link);

    // One tool over the whole control with no text yet: nothing pops up until the text is set.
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
    if (m_bOverControl) {
        if (!wxRect(m_pStatic->GetClientSize()).Contains(event.GetPosition())) {
            m_bOverControl = false;
            if (m_pStatic->HasCapture())
                m_pStatic->ReleaseMouse();
            Redraw();
        }
        return;
    }
    // Just entered. The capture brings us the move that leaves, wherever it goes: a static has
    // no window of its own to be told it was left.
    m_bOverControl = true;
    Redraw();
    if (!m_pStatic->HasCapture())
        m_pStatic->CaptureMouse();
}

void CHyperLink::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // Another window took the mouse (a menu, a dialog): the pointer is no longer ours.
    if (m_bOverControl) {
        m_bOverControl = false;
        Redraw();
    }
}

void CHyperLink::OnLeftDown(wxMouseEvent& event) {
    // Under the capture, a press anywhere comes here; only one on the text is a click.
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

// A web link made of a dialog's static text: underlined, grey until the pointer is over it or
// it was clicked, a hand cursor and a tooltip, and a click opens the page in the desktop's
// browser. Attached to a static that the dialog has already created, which then owns it.
#pragma once

#include <wx/clntdata.h>
#include <wx/colour.h>
#include <wx/string.h>
#include <wx/timer.h>

#include <functional>
#include <string>

class wxMouseEvent;
class wxStaticText;
class wxWindow;

namespace qh {
class CHyperLink;
}  // namespace qh

namespace qh::ui {

// The full address of a page of the maker's site, from its path and query.
std::string MakerUrl(const char* pszPathAndQuery);

// What every dialog of ours does with its link once the dialog is up: grey, white when hovered
// or visited, the page of the maker's site at that path and query, a white-on-black tooltip.
void SetUpMakerLink(CHyperLink* link, const char* pszPathAndQuery);

}  // namespace qh::ui

namespace qh {

class CHyperLink : public wxClientData {
public:
    // How a URL reaches the browser. Tests put their own in place to see what would be opened.
    using Opener = std::function<void(const wxString& url)>;

    // Makes pStatic a link: underlined font, hand cursor, empty tooltip. The static owns the
    // returned object (as its client data) and deletes it with itself.
    static CHyperLink* Attach(wxStaticText* pStatic);
    // The link attached to w, or null.
    static CHyperLink* Of(wxWindow* w);

    // Set-up; none of them repaints by itself.
    void SetLinkColor(const wxColour& cr);
    void SetHoverColor(const wxColour& cr);
    void SetVisitedColor(const wxColour& cr);
    void SetURL(const wxString& strURL) { m_strURL = strURL; }
    // Only gates SetToolTipText.
    void EnableToolTip(bool bEnable) { m_bToolTipEnabled = bEnable; }
    void SetToolTipText(const wxString& text);
    void SetToolTipBkColor(const wxColour& cr);
    void SetToolTipTextColor(const wxColour& cr);

    // Opens the URL with the current opener; the default hands it to xdg-open as one argument.
    static void GotoURL(const wxString& strURL);
    // Replaces the opener (an empty one restores the default); returns the previous one.
    static Opener SetOpener(Opener opener);

    // What the link shows now, for the window and for tests.
    const wxString& GetURL() const { return m_strURL; }
    bool IsVisited() const { return m_bVisited; }
    bool IsOverControl() const { return m_bOverControl; }
    wxColour GetTextColour() const;  // the colour the text is drawn in at this moment
    wxColour GetToolTipBkColor() const { return m_crToolTipBk; }
    wxColour GetToolTipTextColor() const { return m_crToolTipText; }
    int GetRedrawCount() const { return m_nRedraws; }

    // The pointer is at this screen position: entering or leaving the text repaints it once.
    void TrackPointer(const wxPoint& screen);

private:
    explicit CHyperLink(wxStaticText* pStatic);

    void OnMouseMove(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnClicked();
    void Redraw();  // applies the current colour and repaints at once

    wxStaticText* m_pStatic;
    bool m_bToolTipEnabled = false;
    bool m_bOverControl = false;  // the pointer is over the link
    bool m_bVisited = false;      // never cleared
    wxString m_strURL;
    wxColour m_crHoverColor{255, 0, 0};
    wxColour m_crLinkColor{0, 0, 255};
    wxColour m_crVisitedColor{5, 34, 143};
    wxColour m_crToolTipBk{0, 0, 0};
    wxColour m_crToolTipText{255, 255, 255};
    int m_nRedraws = 0;

    static constexpr int kLeaveWatchMs = 50;
    class CLeaveWatch : public wxTimer {
    public:
        explicit CLeaveWatch(CHyperLink* pLink) : m_pLink(pLink) {}
        void Notify() override;

    private:
        CHyperLink* m_pLink;
    };
    CLeaveWatch m_leaveWatch;  // runs while the pointer is over the link
};

}  // namespace qh

// Paths between our bytes and the toolkit's text. A file name on this system is a string of
// bytes that need not be valid in any encoding; the toolkit's strings are Unicode. Every path
// that reaches the text and comes back must come back byte for byte, or the program opens and
// stores a different file than the one the user chose.
#pragma once

#include <wx/string.h>

#include <string>

namespace qh::ui {

// Lossless both ways, through this system's file-name conversion (ui/FileNameText.h): bytes it
// cannot decode become private-use characters that encode back to the same bytes.
// For the file dialog, which speaks this conversion to GTK.
wxString PathText(const std::string& bytes);
std::string PathBytes(const wxString& text);

// Text fit to show: valid UTF-8 as its characters, every other byte as the Latin-1 character
// of the same value (an approximation, never an empty or cut text).
wxString ShownText(const std::string& bytes);

// A path as the path edit shows it, with the bytes it stands for kept beside the text: what
// the user leaves unchanged keeps its bytes, what the user types is encoded as typed.
class CShownPath {
public:
    void Set(const std::string& bytes);
    const wxString& Text() const { return m_shown; }
    // The bytes the edited text stands for. The text the edit shows gives the kept bytes; an
    // edit keeps the bytes of what it left untouched before and after the change.
    std::string BytesOf(const wxString& edited) const;

private:
    std::string m_bytes;
    wxString m_exact;  // PathText of the bytes: as long as m_shown, character for character
    wxString m_shown;
};

}  // namespace qh::ui

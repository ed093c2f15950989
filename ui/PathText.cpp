#include "ui/PathText.h"

#include <wx/strconv.h>

#include <algorithm>

#include "ui/FileNameText.h"

namespace qh::ui {

namespace {

// Where wx's UTF-8 conversion puts the bytes it cannot decode: U+100000 plus the byte.
constexpr wxUniChar::value_type kPuaBase = 0x100000;

// UTF-8 with undecodable bytes kept as private-use characters; used where the file-name
// conversion of this system cannot take the bytes (an encoding set in G_FILENAME_ENCODING
// that does not fit them, bytes that are no UTF-8 on Windows).
const wxMBConv& KeepingUtf8() {
    static const wxMBConvUTF8 s_conv(wxMBConvUTF8::MAP_INVALID_UTF8_TO_PUA);
    return s_conv;
}

// The conversion that takes these bytes and gives them back unchanged.
const wxMBConv& ConvFor(const std::string& bytes) {
    if (bytes.empty())
        return FileNameConversion();
    const wxString text(bytes.data(), FileNameConversion(), bytes.size());
    const wxScopedCharBuffer back = text.mb_str(FileNameConversion());
    if (!text.empty() && back.length() == bytes.size() &&
        std::equal(bytes.begin(), bytes.end(), back.data())) {
        return FileNameConversion();
    }
    return KeepingUtf8();
}

std::string Encode(const wxString& text, const wxMBConv& conv) {
    if (text.empty())
        return std::string();
    const wxScopedCharBuffer bytes = text.mb_str(conv);
    if (bytes.length() == 0)
        return KeepingUtf8().cWC2MB(text.wc_str()).data();  // what this encoding cannot hold
    return std::string(bytes.data(), bytes.length());
}

wxString Approximate(const wxString& exact) {
    wxString shown;
    shown.reserve(exact.length());
    for (wxUniChar c : exact) {
        const wxUniChar::value_type v = c.GetValue();
        shown += (v >= kPuaBase + 0x80 && v <= kPuaBase + 0xFF) ? wxUniChar(v - kPuaBase) : c;
    }
    return shown;
}

}  // namespace

wxString PathText(const std::string& bytes) {
    if (bytes.empty())
        return wxString();
    return wxString(bytes.data(), ConvFor(bytes), bytes.size());
}

std::string PathBytes(const wxString& text) {
    return Encode(text, FileNameConversion());
}

wxString ShownText(const std::string& bytes) {
    if (bytes.empty())
        return wxString();
    return Approximate(wxString(bytes.data(), KeepingUtf8(), bytes.size()));
}

void CShownPath::Set(const std::string& bytes) {
    m_bytes = bytes;
    m_exact = PathText(bytes);
    m_shown = Approximate(m_exact);
}

std::string CShownPath::BytesOf(const wxString& edited) const {
    if (edited == m_shown)
        return m_bytes;
    // What stayed the same at both ends keeps its exact characters; the middle is what the
    // user typed there.
    const std::size_t shown = m_shown.length();
    const std::size_t typed = edited.length();
    std::size_t prefix = 0;
    while (prefix < shown && prefix < typed && edited[prefix] == m_shown[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < shown - prefix && suffix < typed - prefix &&
           edited[typed - 1 - suffix] == m_shown[shown - 1 - suffix]) {
        ++suffix;
    }
    const wxString exact = m_exact.substr(0, prefix) +
                           edited.substr(prefix, typed - prefix - suffix) +
                           m_exact.substr(shown - suffix);
    return Encode(exact, ConvFor(m_bytes));
}

}  // namespace qh::ui

// The main window's path: what the edit shows and the bytes behind it, the checks a path must
// pass before the state or the settings take it, and choosing one with "Set".
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/textctrl.h>

#include <cstring>

#include "record/PathRules.h"
#include "record/RecordTexts.h"
#include "ui/DialogLook.h"
#include "ui/PathText.h"
#include "ui/RecorderDlg.h"

using qh::CRecorderDlg;

namespace {

using qh::texts::kPathTooLong;
// The settings file keeps the path on one line of its own.
constexpr char kPathLineBreak[] =
    "The path holds a line break, which the settings cannot keep. Choose another name.";

bool HasLineBreak(const std::string& path) {
    return path.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

void CRecorderDlg::ShowPath() {
    m_shownPath.Set(m_state.m_szPath);
    m_editPath->ChangeValue(m_shownPath.Text());
}

std::string CRecorderDlg::EditedPath() const {
    return m_shownPath.BytesOf(m_editPath->GetValue());
}

bool CRecorderDlg::PathIsStorable(const std::string& path) {
    if (!qh::paths::Fits(path)) {
        ShowMessage(kPathTooLong);
        return false;
    }
    if (HasLineBreak(path)) {
        ShowMessage(kPathLineBreak);
        return false;
    }
    return true;
}

bool CRecorderDlg::TakeTypedPath() {
    const std::string typed = EditedPath();
    if (!PathIsStorable(typed))
        return false;
    std::memcpy(m_state.m_szPath, typed.c_str(), typed.size() + 1);
    return true;
}

void CRecorderDlg::OnSetPath() {
    if (m_bClosed)
        return;
    const qh::paths::Parts parts = qh::paths::Split(m_state.m_szPath);
    const std::string initialName(parts.stem);
    // The folder without its last slash, as the dialog takes it.
    const std::string folder(
        parts.folder.substr(0, parts.folder.empty() ? 0 : parts.folder.size() - 1));

    // The dialog hands these to GTK as bytes again: the lossless form, not the shown one.
    // One type per format, in the formats' order.
    wxString types;
    for (const qh::SRecordingFormat& format : qh::kRecordingFormats) {
        const wxString pattern = wxString("*") + format.pszExtension;
        types << (types.empty() ? "" : "|") << format.pszFileType << " (" << pattern << ")|"
              << pattern;
    }
    wxFileDialog dlg(this, "Save As", qh::ui::PathText(folder), qh::ui::PathText(initialName),
                     types, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    dlg.SetFilterIndex(0);
    if (dlg.ShowModal() != wxID_OK)
        return;
    // wxGTK gives no full path through GetPath() in every case; these two it always has.
    wxString dir = dlg.GetDirectory();
    if (!dir.empty() && !wxFileName::IsPathSeparator(dir.Last()))
        dir += wxFileName::GetPathSeparator();
    char chosen[CRecorderState::kPathBytes];
    const std::string path = qh::ui::PathBytes(dir + dlg.GetFilename());
    if (!PathIsStorable(path))
        return;
    std::memcpy(chosen, path.c_str(), path.size() + 1);
    const int filter = dlg.GetFilterIndex();
    if (filter >= 0 && static_cast<std::size_t>(filter) < qh::kFormatCount &&
        !qh::paths::WithExtension(chosen, qh::kRecordingFormats[filter].pszExtension, chosen)) {
        ShowMessage(kPathTooLong);
        return;
    }
    std::memcpy(m_state.m_szPath, chosen, sizeof(m_state.m_szPath));
    ShowPath();
}

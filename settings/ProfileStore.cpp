#include "settings/ProfileStore.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings/CLocaleScope.h"
#include "settings/FileIo.h"
#include "settings/IniText.h"

namespace qh {

EFileRead CProfileStore::ReadText(std::string* text) const {
    const EFileRead read = ReadBoundedFile(m_strPath, kMaxFileBytes, text);
    if (read != EFileRead::kMissing || m_strFallbackPath.empty())
        return read;
    // Only what can be read counts: an unusable fallback is as good as none.
    if (ReadBoundedFile(m_strFallbackPath, kMaxFileBytes, text) == EFileRead::kRead)
        return EFileRead::kRead;
    return EFileRead::kMissing;
}

bool CProfileStore::Find(const char* section, const char* entry, std::string* value) const {
    if (section == nullptr || entry == nullptr)
        return false;
    std::string text;
    if (ReadText(&text) != EFileRead::kRead)
        return false;
    return IniFindValue(text, section, entry, value);
}

int CProfileStore::GetProfileInt(const char* section, const char* entry, int nDefault) const {
    std::string value;
    return Find(section, entry, &value) ? IniParseInt(value) : nDefault;
}

std::string CProfileStore::GetProfileString(const char* section, const char* entry,
                                            const char* lpszDefault) const {
    std::string value;
    if (Find(section, entry, &value))
        return value;
    return lpszDefault != nullptr ? std::string(lpszDefault) : std::string();
}

void CProfileStore::WriteFailed(std::string reason) {
    m_bLastWriteStored = false;
    m_strLastWriteError = std::move(reason);
}

bool CProfileStore::WriteProfileString(const char* section, const char* entry,
                                       const char* lpszValue) {
    m_bLastWriteStored = true;
    m_strLastWriteError.clear();
    if (section == nullptr || entry == nullptr || lpszValue == nullptr) {
        WriteFailed("nothing to write");
        return true;
    }
    if (m_strPath.empty()) {
        WriteFailed("no folder for the settings file is known");
        return true;
    }
    if (!SettingsCanHoldText(lpszValue)) {
        WriteFailed(std::string("the value of \"") + entry +
                    "\" is not text this system's settings file can hold");
        return true;
    }
    std::string text;
    const EFileRead read = ReadBoundedFile(m_strPath, kMaxFileBytes, &text);
    if (read == EFileRead::kUnusable) {
        WriteFailed(std::string("the file there cannot be read (") + std::strerror(errno) +
                    "), so it is left as it is");
        return true;
    }
    // The own file is missing: a fallback's text is the start, so nothing of it is lost.
    if (read == EFileRead::kMissing)
        ReadText(&text);
    std::string updated = text;
    if (!IniSetValue(&updated, section, entry, lpszValue)) {
        WriteFailed(std::string("the value of \"") + entry + "\" cannot be stored on one line");
        return true;
    }
    if (read == EFileRead::kRead && updated == text)
        return true;  // already there: no need to touch the disk
    if (!ReplaceFileAtomically(m_strPath, updated))
        WriteFailed(std::strerror(errno));
    return true;
}

bool CProfileStore::WriteProfileInt(const char* section, const char* entry, int nValue) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", nValue);
    return WriteProfileString(section, entry, text);
}

float CProfileStore::GetProfileFloat(const char* section, const char* entry, float fDefault) const {
    CCLocaleScope cLocale;
    char defaultText[64];
    std::snprintf(defaultText, sizeof(defaultText), "%f", static_cast<double>(fDefault));
    const std::string text = GetProfileString(section, entry, defaultText);
    // atof's own definition, spelt out: Windows' C runtime atof knows no "nan" or "inf" and
    // would read them as 0, a value the recorder takes, where every other system refuses them.
    const double value = std::strtod(text.c_str(), nullptr);
    // Out of float's range the narrowing would be undefined; the hardware's answer is infinity.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(value);
}

bool CProfileStore::WriteProfileFloat(const char* section, const char* entry, float fValue) {
    char text[512];  // "%f" of FLT_MAX takes 46 characters
    {
        CCLocaleScope cLocale;
        std::snprintf(text, sizeof(text), "%f", static_cast<double>(fValue));
    }
    return WriteProfileString(section, entry, text);
}

bool CProfileStore::GetProfileBool(const char* section, const char* entry, bool bDefault) const {
    return GetProfileInt(section, entry, bDefault ? 1 : 0) != 0;
}

bool CProfileStore::WriteProfileBool(const char* section, const char* entry, bool bValue) {
    return WriteProfileInt(section, entry, bValue ? 1 : 0);
}

}  // namespace qh

// The program's profile functions over one INI file, with no toolkit: the application object
// owns one store and forwards its profile calls to it.
//
// Every read takes the file as it is on the disk at that moment; every write rewrites the file
// in full through a temporary file renamed over the old one. A missing file, section or key, or
// a file that cannot be read (not a regular file, over kMaxFileBytes, binary garbage) gives the
// caller's default. The write operations return true whatever happens, as the profile functions
// do; whether a write reached the disk, and why not, is asked afterwards. An existing file that
// cannot be read whole is never replaced, so nothing in it is lost behind the caller's back.
// Null names or values are refused (nothing is written; deleting keys or sections is not
// offered). Settings are used on the user-interface thread only.
#pragma once

#include <cstddef>
#include <string>

#include "settings/FileIo.h"

namespace qh {

class CProfileStore {
public:
    // Far beyond any settings file the program writes: the bound only keeps a runaway file from
    // being read into memory whole.
    static constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

    CProfileStore() = default;
    explicit CProfileStore(std::string path) : m_strPath(std::move(path)) {}

    // The file's full path, fixed at start-up. An empty path stores nothing.
    void SetPath(std::string path) { m_strPath = std::move(path); }
    const std::string& GetPath() const { return m_strPath; }

    // A file to read while the store's own file does not exist yet, such as the settings beside
    // a portable copy whose folder cannot be written: the first write starts from its text and
    // goes to the store's own file, which from then on is the one read. "" for none.
    void SetFallbackPath(std::string path) { m_strFallbackPath = std::move(path); }

    // nDefault only when the key is missing; a present value reads as IniParseInt does.
    int GetProfileInt(const char* section, const char* entry, int nDefault) const;
    std::string GetProfileString(const char* section, const char* entry,
                                 const char* lpszDefault = "") const;
    bool WriteProfileInt(const char* section, const char* entry, int nValue);
    bool WriteProfileString(const char* section, const char* entry, const char* lpszValue);

    // Floats as the text of "%f" and read back with atof, both in the C locale whatever locale
    // the program runs in (the file must not change with the user's decimal separator).
    float GetProfileFloat(const char* section, const char* entry, float fDefault) const;
    bool WriteProfileFloat(const char* section, const char* entry, float fValue);
    // Booleans as the integers 0 and 1; any integer other than 0 reads as true.
    bool GetProfileBool(const char* section, const char* entry, bool bDefault) const;
    bool WriteProfileBool(const char* section, const char* entry, bool bValue);

    // Whether the last write reached the disk (or found its value already there). The write
    // operations themselves always return true.
    bool LastWriteStored() const { return m_bLastWriteStored; }
    // Why the last write did not reach the disk, in words for the user; "" after one that did.
    const std::string& LastWriteError() const { return m_strLastWriteError; }

private:
    // The text the store reads: its own file, or the fallback while its own file is missing.
    EFileRead ReadText(std::string* text) const;
    bool Find(const char* section, const char* entry, std::string* value) const;
    void WriteFailed(std::string reason);

    std::string m_strPath;
    std::string m_strFallbackPath;
    bool m_bLastWriteStored = true;
    std::string m_strLastWriteError;
};

}  // namespace qh

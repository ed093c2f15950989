// A fresh folder for one test, removed with everything in it (read-only parts too) afterwards.
#pragma once

#include <string>
#include <vector>

namespace qh::test {

class CScratchFolder {
public:
    // In the system's temporary folder, its name starting with pszPrefix.
    CScratchFolder() : CScratchFolder("qh-test") {}
    explicit CScratchFolder(const char* pszPrefix);
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& Path() const { return m_strPath; }
    std::string File(const std::string& name) const { return m_strPath + "/" + name; }
    std::string operator/(const std::string& name) const { return File(name); }
    // The names in the folder, sorted (temporary files left behind show up here).
    std::vector<std::string> Names() const;

private:
    std::string m_strPath;
};

}  // namespace qh::test

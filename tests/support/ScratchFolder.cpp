/*
 * Makes a scratch directory on construction, or throws, and removes its whole tree on destruction.
 */
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "tests/support/TestPlatform.h"

namespace qh::test {

CScratchFolder::CScratchFolder(const char* pszPrefix) : m_strPath(MakeScratchDir(pszPrefix)) {
    if (m_strPath.empty())
        throw std::runtime_error("cannot make a scratch folder");
}

CScratchFolder::~CScratchFolder() {
    RemoveTree(m_strPath);
}

std::vector<std::string> CScratchFolder::Names() const {
    std::vector<std::string> names;
    // With an error code passed, a folder that cannot be opened gives an empty list and not an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(m_strPath, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace qh::test

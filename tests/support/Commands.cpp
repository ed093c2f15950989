/*
 * Runs shell commands for tests, and builds paths to what lies beside the test executable from
 * that executable's own folder, so the current directory does not matter.
 */
#include "tests/support/Commands.h"

#include <cstdio>

#include "platform/SharedLibrary.h"
#include "tests/support/TestPlatform.h"

namespace qh::test {

std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr)
            *status = -1;
        return out;
    }
    char buf[65536];
    std::size_t n;
    // Reads to the end of the output before pclose, so the command is not cut off while still
    // writing. Appending by length keeps NUL bytes.
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status != nullptr)
        *status = CommandExitStatus(rc);
    return out;
}

std::string BinDir() {
    char dir[1024];
    return qh::platform::ExecutableDirectory(dir, sizeof(dir)) ? std::string(dir) : std::string();
}

std::string LibraryInBinDir(const char* pszStem) {
    return BinDir() + qh::platform::kPathSeparator + pszStem + qh::platform::kLibrarySuffix;
}

}  // namespace qh::test

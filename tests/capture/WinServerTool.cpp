#include "tests/capture/WinServerTool.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace qh::test {

// A Linux program's process handle cannot be waited for under Wine, so the shell that runs
// pactl leaves its exit status in a file, renamed into place when complete; Wine shows the
// Linux root as drive Z:.
int RunPactl(const std::string& arguments) {
    static std::atomic<unsigned> s_nCounter{0};
    const std::string marker = "/tmp/qh-pactl-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(s_nCounter++);
    std::string seen = "Z:" + marker;
    for (char& c : seen)
        if (c == '/')
            c = '\\';
    const std::string line = "sh -c \"pactl " + arguments + " >/dev/null 2>&1; echo $? >" +
                             marker + ".part && mv " + marker + ".part " + marker + "\"";
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA("Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    for (int waited = 0; waited < 30000; waited += 10) {
        if (FILE* f = std::fopen(seen.c_str(), "r")) {
            int status = -1;
            if (std::fscanf(f, "%d", &status) != 1)
                status = -1;
            std::fclose(f);
            DeleteFileA(seen.c_str());
            return status;
        }
        Sleep(10);
    }
    return -1;
}

}  // namespace qh::test

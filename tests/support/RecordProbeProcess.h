// Starting record_probe (tests/support/RecordProbe.cpp, built beside the tests) and reading
// what it prints, for the tests that record in a process of their own (POSIX).
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qh::test {

// What a probe printed after "recording", and how it ended.
struct ProbeResult {
    int waitStatus = -1;  // as waitpid gives it
    std::vector<std::string> lines;

    bool ExitedCleanly() const;
    // The rest of the first line that starts with key and a space ("stopped 2048": "2048"); ""
    // when there is none.
    std::string Find(const std::string& key) const;
    bool Has(const std::string& key) const;
};

class CRecordProbe {
public:
    CRecordProbe() = default;
    ~CRecordProbe();  // a probe still running is killed
    CRecordProbe(const CRecordProbe&) = delete;
    CRecordProbe& operator=(const CRecordProbe&) = delete;

    // Starts the probe with these arguments (the first is the path without its extension).
    bool Start(const std::vector<std::string>& args);
    // The next line it printed, with its '\n'; "" at the end of its output.
    std::string Line();
    pid_t Pid() const { return m_pid; }
    // Its output, for a caller that polls many probes (then not read through Line).
    int Fd() const { return m_fd; }
    void Kill(int sig);
    // Reads what is left of its output, waits for it to end and closes the output.
    ProbeResult Finish();

    // Start and Finish: a probe run to its end; on a failed start waitStatus stays -1.
    static ProbeResult Run(const std::vector<std::string>& args);

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::FILE* m_out = nullptr;
};

}  // namespace qh::test

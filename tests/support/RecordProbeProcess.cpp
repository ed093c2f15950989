/*
 * Runs record_probe as a child process and gathers its output and exit status. Start spawns it
 * with a pipe, Line reads that pipe a line at a time, and Finish drains the rest, closes it and
 * reaps the child. m_pid stays positive from a good Start until Finish, which is how the
 * destructor knows to kill and collect a probe left running.
 */
#include "tests/support/RecordProbeProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/Commands.h"

namespace qh::test {

bool ProbeResult::ExitedCleanly() const {
    return waitStatus >= 0 && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0;
}

std::string ProbeResult::Find(const std::string& key) const {
    // The space is part of the match, so "stop" does not find "stopped 2048"; for "stopped" the
    // value begins at 7 + 1 = 8.
    for (const auto& l : lines)
        if (l.rfind(key + " ", 0) == 0)
            return l.substr(key.size() + 1);
    return "";
}

bool ProbeResult::Has(const std::string& key) const {
    for (const auto& l : lines)
        if (l.rfind(key + " ", 0) == 0)
            return true;
    return false;
}

CRecordProbe::~CRecordProbe() {
    if (m_pid > 0) {
        Kill(SIGKILL);
        Finish();
    }
}

bool CRecordProbe::Start(const std::vector<std::string>& args) {
    m_pid = SpawnPiped(BinDir() + "/record_probe", args, &m_fd);
    return m_pid > 0;
}

std::string CRecordProbe::Line() {
    if (m_out == nullptr && m_fd >= 0)
        m_out = fdopen(m_fd, "r");
    char buf[4096];
    if (m_out == nullptr || std::fgets(buf, sizeof(buf), m_out) == nullptr)
        return "";
    return buf;
}

void CRecordProbe::Kill(int sig) {
    if (m_pid > 0)
        kill(m_pid, sig);
}

ProbeResult CRecordProbe::Finish() {
    ProbeResult r;
    // The output is read to its end before waitpid, since a probe blocked on a full pipe would
    // never exit.
    for (std::string line; !(line = Line()).empty();) {
        if (line.back() == '\n')
            line.pop_back();
        r.lines.push_back(line);
    }
    // Once fdopen has succeeded the stream owns m_fd, and fclose closes both.
    if (m_out != nullptr)
        std::fclose(m_out);
    else if (m_fd >= 0)
        close(m_fd);
    m_out = nullptr;
    m_fd = -1;
    if (m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, 0) == m_pid)
            r.waitStatus = status;
    }
    m_pid = -1;
    return r;
}

ProbeResult CRecordProbe::Run(const std::vector<std::string>& args) {
    CRecordProbe probe;
    if (!probe.Start(args))
        return ProbeResult{};
    return probe.Finish();
}

}  // namespace qh::test

// Child processes of a test (POSIX): started with the environment changed, their output in a
// log file or on a pipe, and ended for sure.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace qh::test {

// The current environment with some variables replaced (or, for an empty value, removed).
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& set);

// Starts args[0] (looked up on PATH) with env, standard input from /dev/null and its standard
// output and error appended to logPath; its pid, or -1.
pid_t SpawnLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& logPath);
// Starts the program at path with this process's environment and its standard output on a
// pipe whose reading end goes to *outFd; its pid, or -1.
pid_t SpawnPiped(const std::string& path, const std::vector<std::string>& args, int* outFd);

// Ends a child: SIGCONT and SIGTERM, then SIGKILL if it does not go within a second; reaped.
void EndChild(pid_t pid);

}  // namespace qh::test

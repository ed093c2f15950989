/*
 * Starts child processes for tests and ends them. A test can build a changed environment, pass it
 * to a spawn that logs to a file, or spawn with the output on a pipe, and later hands the pid to
 * EndChild, which also reaps it. A failed spawn gives -1, which EndChild ignores.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace qh::test {

std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The equals sign is part of the comparison, so replacing PATH leaves a variable such as
        // PATH_EXTRA alone.
        for (const auto& [key, value] : set)
            if (entry.compare(0, key.size() + 1, key + "=") == 0)
                replaced = true;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [key, value] : set)
        if (!value.empty())
            env.push_back(key + "=" + value);
    return env;
}

pid_t SpawnLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& logPath) {
    // These arrays only point into the caller's strings and must end with a null pointer. args
    // needs at least one entry, the program.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in the order they were added: output is already the log when error is made
    // a copy of it, so both append to the same open file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

pid_t SpawnPiped(const std::string& path, const std::vector<std::string>& args, int* outFd) {
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its writing end, or reading the pipe would never reach the end of
    // file after the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    *outFd = fds[0];
    // The caller now owns the reading end and has to close it. On failure *outFd is left
    // untouched.
    return pid;
}

void EndChild(pid_t pid) {
    // For kill, 0 means the caller's whole process group and -1 every process it may signal, so a
    // failed spawn must not get through.
    if (pid <= 0)
        return;
    // A stopped child would not act on SIGTERM until it is continued.
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    // 100 tries of 10 ms give the child about a second to leave by itself.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait without a time limit ends.
    waitpid(pid, nullptr, 0);
}

}  // namespace qh::test

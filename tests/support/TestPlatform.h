// What the tests need from the system that differs between POSIX and Windows: one file per
// system, chosen by the build.
#pragma once

#include <string>

namespace qh::test {

// A new empty folder in the system's temporary folder, its name starting with pszPrefix (UTF-8);
// empty when none can be made.
std::string MakeScratchDir(const char* pszPrefix);
// Removes path and everything below it, read-only folders too; nothing when it is not there.
void RemoveTree(const std::string& path);
// The exit status of a command from pclose's result, or -1 when it did not exit normally.
int CommandExitStatus(int nPcloseResult);

// True when the calling thread runs below every ordinary thread (idle scheduling or the lowest
// niceness on Linux, the idle priority on Windows).
bool CallingThreadRunsAtIdlePriority();
// True when the process holds the library at that path loaded.
bool LibraryIsLoaded(const std::string& path);
// A device that refuses every write as a full disk would ("/dev/full"), or empty where the system
// has none; and a symbolic link to it at pszLink (false where links cannot be made).
std::string FullDevicePath();
bool LinkToFullDevice(const std::string& link);

}  // namespace qh::test

// Running a shell command, and finding what the build put beside the tests.
#pragma once

#include <string>

namespace qh::test {

// Runs a shell command; its standard output, and its exit status in *status (-1 when it did
// not exit normally).
std::string RunCommand(const std::string& command, int* status = nullptr);

// The folder of the running test executable, where every program and library of the build is.
std::string BinDir();
// The loadable library built beside the tests from its stem ("lame_enc", "fake_enc").
std::string LibraryInBinDir(const char* pszStem);

}  // namespace qh::test

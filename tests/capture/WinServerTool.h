// The test run's sound server driven from a Windows test: Wine starts Linux programs as they
// are, so its own pactl can suspend the null sink under a recording.
#pragma once

#include <string>

namespace qh::test {

// Runs "pactl arguments" and returns its exit status, or -1 when it could not run.
int RunPactl(const std::string& arguments);

}  // namespace qh::test

// The states a power cut may leave of one file, built from a log of the calls that wrote it.
//
// The log comes from strace (every write's bytes, every sync, with the time each call ended).
// From it, for every moment of the recording: the file as the last completed sync left it, plus
// of the writes after that sync every prefix (a disk that writes in order) and subsets of their
// whole pages (a file system that reorders them). A file created since its folder was last
// synced may also be missing altogether.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qh::test {

// One call on the file (or its folder) as the log tells it.
struct FileEvent {
    enum Kind { Create, Write, Truncate, Sync, FolderSync };
    Kind kind = Write;
    double endTime = 0;                // seconds, when the call returned
    std::uint64_t offset = 0;          // Write: where; Truncate: the new size
    std::vector<unsigned char> bytes;  // Write
};

// The strace command line that logs what crash states need, for a program run as its tail.
std::string TraceCommand(const std::string& logPath);
// The events on the file at path (and its folder's syncs) in the order the calls ended. False
// with why when the log cannot be read or a write's bytes are missing from it.
bool ReadTrace(const std::string& logPath, const std::string& path, std::vector<FileEvent>* events,
               std::string* why);

// One state a cut may leave: no file at all, or these bytes.
struct CrashState {
    bool exists = true;
    std::vector<unsigned char> bytes;
    std::size_t syncs = 0;  // the file's syncs since it was created that it stands on
    std::string how;        // which writes it holds, for a failure message
};

// Calls check for every distinct state a cut may leave at some moment, with the latest moment
// (the end time of the event that first takes the state away) at which it may be left; a state
// left at several moments is checked once, at the latest. Pages of nPageBytes; reordered
// subsets of all later pages up to nAllSubsetsUpTo pages, beyond that each page alone, all but
// each one, and nRandomSubsets drawn at random. Stops at the first check that returns false.
// Returns the number of states checked.
struct CrashModel {
    std::size_t nPageBytes = 4096;
    std::size_t nAllSubsetsUpTo = 8;
    std::size_t nRandomSubsets = 24;
    bool reorder = true;
};
std::size_t ForEachCrashState(const std::vector<FileEvent>& events, const CrashModel& model,
                              const std::function<bool(const CrashState&, double)>& check);

}  // namespace qh::test

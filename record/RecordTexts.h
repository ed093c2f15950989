// What the recorder tells the user about its files, in one place: the fixed texts and the
// sentences built from a path, a duration and the system's reason.
#pragma once

#include <string>

namespace qh::texts {

inline constexpr char kOpenFailed[] = "Unable to open file, verify your path";
inline constexpr char kPathTooLong[] =
    "The path is too long: a path holds at most 1023 characters. Choose a shorter one.";
inline constexpr char kNoFileName[] =
    "The path names no file to record to. Type a file name after the folder, for example "
    "Song001.wav.";
inline constexpr char kNoInput[] =
    "No input is open, so there is nothing to record. Choose an input in Configuration "
    "(right-click the level meter).";
inline constexpr char kMp3Unavailable[] =
    "The MP3 encoder could not start a new stream, so MP3 is no longer available in this run. "
    "Recordings are made as WAV.";
inline constexpr char kMp3UnavailableStatus[] = "MP3 is no longer available: recording as WAV";

// printf into a string: messages are built only when something has gone wrong, never per block.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The system's reason for errno err (EIO when err is 0).
const char* Reason(int err);

// "<path> already exists. Do you want to overwrite?"
std::string OverwriteQuestion(const char* path);
// "Unable to open file, verify your path (reason)."
std::string OpenFailed(int err);
// "<what> <path> (reason)." as the writers report a failed write or finish.
std::string FileError(const char* what, const char* path, const char* reason);
// " The recording was stopped; <duration> were saved." appended to what ended a recording.
std::string StoppedAndSaved(const char* duration);
// The notice of a recording the lost device ended; reason (may be empty) says what else failed.
// input: the name of the input that went away, or empty when it has none to tell.
std::string DeviceLostDuring(const char* duration, const char* path, const std::string& reason,
                             const char* input);

// Where sound lost on the way to a file was filled with silence: the total, and the first places
// (their time in the file, as the window writes a duration, and their length; a length under a
// second in milliseconds).
// "3.0 s of sound could not be recorded (the disk or the input fell behind) and is silence in
// the file, which keeps the time recorded: at 00:00:05:120 for 3.0 s."
std::string SilenceFilled(double seconds, const char* const* places, const double* lengths,
                          int told, int count);
// The status line's short form: "3.0 s of silence filled in at 00:00:05:120".
std::string SilenceFilledStatus(double seconds, const char* firstPlace, int count);
// A close that stopped waiting for a stalled disk: what the file holds, what was left out.
std::string FinishAbandoned(const char* duration, const char* path, double secondsLeftOut);

}  // namespace qh::texts

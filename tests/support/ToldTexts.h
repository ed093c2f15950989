// The messages the user reads, written out word for word: a test compares what the program
// shows with these, never with the program's own constants, so that a changed or broken
// wording fails a test instead of passing along with it.
#pragma once

namespace qh::test::told {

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
// After the name of the input recorded beside the first ("Also record").
inline constexpr char kSecondGoneWhileRecording[] =
    " is gone; the recording goes on with the other input, with silence in its place.";
inline constexpr char kSecondGoneStatus[] = " is gone";
inline constexpr char kSecondNotThere[] = " is not there; recording the input alone";

}  // namespace qh::test::told

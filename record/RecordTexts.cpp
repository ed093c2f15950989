/*
 * Builds the user's messages through one printf-style helper that measures the text before writing
 * it. Optional parts of a sentence are passed as empty strings, so one format serves every case.
 * The char pointers go straight to %s and must be terminated strings; only the input name of a
 * lost device may be null.
 */
#include "record/RecordTexts.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qh::texts {

std::string Format(const char* fmt, ...) {
    std::va_list args;
    va_start(args, fmt);
    std::va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        // vsnprintf also writes a terminator; the extra byte makes room for it and is cut off
        // afterwards. An empty result or a formatting error skips this and returns an empty
        // string.
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    return out;
}

const char* Reason(int err) {
    // A later strerror call may reuse this text's storage, so use or copy it first, as OpenFailed
    // does by formatting it at once.
    return std::strerror(err != 0 ? err : EIO);
}

std::string OverwriteQuestion(const char* path) {
    return Format("%s already exists. Do you want to overwrite?", path);
}

std::string OpenFailed(int err) {
    return Format("%s (%s).", kOpenFailed, Reason(err));
}

std::string FileError(const char* what, const char* path, const char* reason) {
    return Format("%s %s (%s).", what, path, reason);
}

std::string StoppedAndSaved(const char* duration) {
    return Format(" The recording was stopped; %s were saved.", duration);
}

std::string DeviceLostDuring(const char* duration, const char* path, const std::string& reason,
                             const char* input) {
    // One flag blanks the label, the name and the full stop together, so a nameless input leaves
    // no stray punctuation.
    const bool named = input != nullptr && *input != '\0';
    return Format(
        "The capture device was lost. The recording was stopped; %s were saved in %s.%s%s%s%s%s",
        duration, path, reason.empty() ? "" : " ", reason.c_str(), named ? " Lost input: " : "",
        named ? input : "", named ? "." : "");
}

namespace {

// A stretch of time as a user reads it: tenths of seconds, or milliseconds below a second.
std::string Stretch(double seconds) {
    // 3.04 gives "3.0 s" and 0.25 gives "250 ms".
    return seconds >= 1.0 ? Format("%.1f s", seconds) : Format("%.0f ms", seconds * 1000.0);
}

}  // namespace

std::string SilenceFilled(double seconds, const char* const* places, const double* lengths,
                          int told, int count) {
    std::string text = Format(
        "%s of sound could not be recorded (the disk or the input fell behind) and is silence "
        "in the file, which keeps the time recorded:",
        Stretch(seconds).c_str());
    // places and lengths must each hold at least told entries; count may be larger.
    for (int i = 0; i < told; ++i)
        text += Format("%s at %s for %s", i == 0 ? "" : ",", places[i], Stretch(lengths[i]).c_str());
    // With told 3, a count of 5 adds "2 more places" and a count of 4 "1 more place".
    if (count > told)
        text += Format(", and in %d more place%s", count - told, count - told == 1 ? "" : "s");
    return text + ".";
}

std::string SilenceFilledStatus(double seconds, const char* firstPlace, int count) {
    return Format("%s of silence filled in at %s%s", Stretch(seconds).c_str(), firstPlace,
                  count > 1 ? " and later" : "");
}

std::string FinishAbandoned(const char* duration, const char* path, double secondsLeftOut) {
    // The sentence names the file before its length, so path and duration go in the reverse of the
    // parameter order.
    return Format(
        "The disk did not take the rest of the recording in time: %s holds %s, and the last "
        "%.1f s of sound were not written.",
        path, duration, secondsLeftOut);
}

}  // namespace qh::texts

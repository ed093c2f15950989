// The length of a run of frames as the window shows it. Both the recording core (in its
// messages) and the display (in the duration text) speak it, so it sits with the frames.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qh {

// Elapsed time of nFrames at nSampleRate as "hh:mm:ss:mmm" (at least 13 bytes of text).
void FormatFrameDuration(std::int64_t nFrames, int nSampleRate, char* text, std::size_t cap);

}  // namespace qh

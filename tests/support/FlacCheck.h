// The one check of the FLAC files the recorder writes, through libFLAC's own decoder: the
// stream's format, whether its header claims a length and checksum and whether they hold, every
// frame in sequence, and the decoded samples handed on in pieces (to the counting check).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/WavCheck.h"

namespace qh::test {

struct FlacFacts {
    unsigned rate = 0, channels = 0, bits = 0;
    std::uint64_t declared = 0;  // STREAMINFO's total samples (0: unknown)
    bool md5Set = false;         // STREAMINFO carries a checksum (not all zeros)
    std::uint64_t frames = 0;    // sample frames decoded
    std::uint64_t fileBytes = 0;
    bool cutShort = false;  // the data ended inside a frame (a killed recording's tail)
};

// How the file must end.
enum class FlacEnd {
    Finished,  // length and checksum in the header, both true, nothing after the last frame
    MayBeCut   // a recording that may have been killed: no length claimed beyond the frames,
               // a cut last frame allowed
};

// Decodes path; each decoded frame's interleaved 16-bit samples go to sink (which may refuse
// them, with why). False with why on the first fault; facts gets what was read.
using FlacSink = std::function<bool(const std::int16_t* pcm, std::size_t frames, std::string* why)>;
bool CheckFlac(const std::string& path, FlacEnd end, const FlacSink& sink, FlacFacts* facts,
               std::string* why);

// A sink that feeds the counting check.
FlacSink Feeding(CCountingCheck& check);

// "" when the stock decoders (flac -d -F, ffmpeg) each get at least frames sample frames out of
// path, else which one got how many.
std::string FlacToolsDisagree(const std::string& path, std::uint64_t frames);

}  // namespace qh::test

// The file source of the simulated capture device: a 16-bit PCM WAV file read whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qh {

// Reads a 16-bit PCM WAV file, mono or stereo, into interleaved stereo frames (mono on both
// channels). False, with frames emptied, when the file cannot be read or is not such a file.
bool LoadWav16AsStereo(const std::string& path, std::vector<std::int16_t>* frames);

}  // namespace qh

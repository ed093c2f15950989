// The real readers of WAV files (sox, ffprobe, Python's wave), asked for a file's frame count,
// with their complaints: a file the recorder wrote must satisfy them all without a word.
// POSIX, with the Linux tools installed.
#pragma once

#include <cstdint>
#include <string>

namespace qh::test {

// What a reader made of a file.
struct ReaderView {
    std::string frames;    // the frame count it reports (its standard output)
    std::string warnings;  // everything it said on its error output
    int status = -1;
};
// sox (header and a full decode), ffprobe (at warning level) and Python's wave (with warnings
// as errors), each asked for the frame count of path.
ReaderView SoxView(const std::string& path);
ReaderView FfprobeView(const std::string& path);
ReaderView PythonWaveView(const std::string& path);
// Empty when all three read the file without a word and report exactly frames; otherwise what
// went wrong.
std::string ReadersDisagree(const std::string& path, std::uint64_t frames);

}  // namespace qh::test

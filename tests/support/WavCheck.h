// The one check of the WAV files the recorder writes (44-byte header, 16-bit stereo PCM): the
// header's sizes against the file, the frame count, and the simulated counting signal in the
// data, read in pieces so that hours of recording cost no memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qh::test {

inline std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Interleaved 16-bit samples from byte offset at to the end.
std::vector<std::int16_t> Samples16(const std::vector<unsigned char>& b, std::size_t at);

// What the recorder writes for frame k, channel ch of the simulated 16-bit counting signal:
// the device's sample, converted to float by the capture path and back by ours.
std::int16_t CountingPcm(std::uint64_t k, int ch);

// Checks the recorder's rendering of the counting signal, fed in pieces: every frame must be
// the next one. From frame 0 on, or (AnyStart) from wherever the first frame fed stands in the
// signal's 65536-frame period.
class CCountingCheck {
public:
    enum class Start { FrameZero, AnyStart };
    explicit CCountingCheck(Start start = Start::FrameZero);
    // False at the first frame that is not the expected one; why then names it.
    bool Feed(const std::int16_t* pcm, std::size_t frames, std::string* why);
    // Frames checked so far.
    std::uint64_t Frames() const { return m_checked; }
    // Where the run began in the signal's period (0 for FrameZero).
    std::uint64_t FirstFrame() const { return m_first; }
    // A reading buffer that lives as long as the check, so reading many files allocates nothing.
    std::int16_t* Buffer() { return m_buffer.data(); }
    std::size_t BufferFrames() const { return kBufferFrames; }

private:
    static constexpr std::size_t kBufferFrames = 16384;
    std::vector<std::int16_t> m_left, m_right;  // one period of 65536 frames
    std::vector<std::int16_t> m_buffer;
    bool m_bFindStart;
    std::uint64_t m_first = 0, m_next = 0, m_checked = 0;
};

// True when pcm (interleaved stereo) is an unbroken run of the counting signal; *k0 gets the
// frame number it starts at (modulo the 16-bit period).
bool IsCountingRun(const std::vector<std::int16_t>& pcm, std::uint64_t* k0, std::string* why);

// How the data size in the header must relate to the file's.
enum class WavEnd {
    Exact,   // a finished file: the header describes the whole file
    MayGoOn  // a recording killed mid-way: data beyond what the header declares may follow
};

struct WavFacts {
    std::uint64_t frames = 0;     // the frames the header declares
    std::uint64_t fileBytes = 0;  // the file's length
};

// Reads a WAV file of the recorder's: "RIFF"/"WAVE"/"data" in their places, the RIFF size
// 36 more than the data size, the data size whole frames and, as end says, the file's length
// (44 + data, or at least that). With counting, the declared data is fed to it (a check may
// go on across files). False with why on the first fault; facts gets what was read. Allocates
// nothing unless it fails, so a long loop of checks shows no trend in memory.
bool CheckWav(const char* path, WavEnd end, CCountingCheck* counting, WavFacts* facts,
              std::string* why);
inline bool CheckWav(const std::string& path, WavEnd end, CCountingCheck* counting, WavFacts* facts,
                     std::string* why) {
    return CheckWav(path.c_str(), end, counting, facts, why);
}

// The frames of a finished file of the recorder's (CheckWav with WavEnd::Exact); -1 when it is
// not one, say while it is still being written.
long FinishedWavFrames(const std::string& path);

}  // namespace qh::test

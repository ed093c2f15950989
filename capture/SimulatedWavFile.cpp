/*
 * Reads a whole WAV file into memory, walks its chunks and turns the sound into interleaved 16-bit
 * stereo. LoadWav16AsStereo does the file access and Parse sees only the bytes, so its bounds come
 * from what was really read, not from the sizes the file claims. The format chunk has to come
 * before the data chunk, because the samples cannot be laid out until width and channel count are
 * known.
 */
#include "capture/SimulatedWavFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture/WaveInApi.h"
#include "platform/FileSystem.h"

namespace qh {

namespace {

// Builds the value from the last byte down, so the bytes 34 12 give 0x1234. n may be at most 4,
// and the caller checks that n bytes are there.
std::uint32_t ReadLe(const unsigned char* p, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

bool Parse(const std::vector<unsigned char>& bytes, std::vector<std::int16_t>* out) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    int channels = 0, bits = 0;
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t size = ReadLe(&bytes[pos + 4], 4);
        const std::size_t body = pos + 8;
        // A chunk that claims more than the file holds is cut to the bytes present, so a truncated
        // recording still yields its frames.
        const std::size_t avail = std::min<std::size_t>(size, bytes.size() - body);
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0 && avail >= 16) {
            if (ReadLe(&bytes[body], 2) != WAVE_FORMAT_PCM)
                return false;
            channels = static_cast<int>(ReadLe(&bytes[body + 2], 2));
            bits = static_cast<int>(ReadLe(&bytes[body + 14], 2));
        } else if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            // bits is still 0 when no format chunk came first, so such a file is refused here.
            if (bits != 16 || (channels != 1 && channels != 2))
                return false;
            // Only whole frames count: 10 bytes of stereo give 2 frames and the last 2 bytes are
            // dropped.
            const std::size_t frames = avail / (2 * channels);
            out->resize(frames * 2);
            for (std::size_t i = 0; i < frames; ++i) {
                for (int ch = 0; ch < 2; ++ch) {
                    const int src = channels == 1 ? 0 : ch;
                    (*out)[2 * i + ch] = static_cast<std::int16_t>(
                        ReadLe(&bytes[body + (i * channels + src) * 2], 2));
                }
            }
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes is followed by a pad byte, so the
        // next header starts 6 bytes after the body.
        pos = body + size + (size & 1);
    }
    return false;
}

}  // namespace

bool LoadWav16AsStereo(const std::string& path, std::vector<std::int16_t>* frames) {
    frames->clear();
    FILE* f = qh::platform::OpenFile(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    if (Parse(bytes, frames))
        return true;
    frames->clear();
    return false;
}

}  // namespace qh

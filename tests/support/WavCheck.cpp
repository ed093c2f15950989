/*
 * Checks that a recording's header agrees with the file's size and that its samples follow the
 * counting signal with no frame lost, repeated or changed. CheckWav reads the 44-byte header
 * first, then passes the data piece by piece to a CCountingCheck, which remembers its place
 * between pieces. IsCountingRun runs the same check on samples already in memory. Since the place
 * carries over, separate runs need separate checkers.
 */
#include "tests/support/WavCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "capture/SimulatedSignals.h"

namespace qh::test {

std::vector<std::int16_t> Samples16(const std::vector<unsigned char>& b, std::size_t at) {
    // The comparison keeps the unsigned subtraction from wrapping when at lies past the end. An
    // odd last byte is dropped: 47 bytes read from 44 give one sample.
    std::vector<std::int16_t> s((b.size() > at ? b.size() - at : 0) / 2);
    if (!s.empty())
        std::memcpy(s.data(), b.data() + at, s.size() * 2);
    return s;
}

std::int16_t CountingPcm(std::uint64_t k, int ch) {
    // The capture path reads w as w / 32768, and w / 32768 × 32767 = w − w / 32768 lies just
    // inside w, toward zero: truncated, it is w moved one step toward zero (0 stays 0).
    const std::int32_t w = qh::CountingSample(k, ch, 16);
    // For example 100 becomes 99 and -100 becomes -99.
    return static_cast<std::int16_t>(w > 0 ? w - 1 : w < 0 ? w + 1 : 0);
}

// Works out 65536 frames of both channels in advance, so that Feed only has to look up and
// compare.
CCountingCheck::CCountingCheck(Start start)
    : m_left(65536),
      m_right(65536),
      m_buffer(2 * kBufferFrames),
      m_bFindStart(start == Start::AnyStart) {
    for (std::uint64_t k = 0; k < 65536; ++k) {
        m_left[k] = CountingPcm(k, 0);
        m_right[k] = CountingPcm(k, 1);
    }
}

// Can be called again and again with consecutive pieces of one run; m_next carries the expected
// frame from one call to the next. With AnyStart the first call that has frames also finds where
// the run begins, and an empty call leaves that search for later.
bool CCountingCheck::Feed(const std::int16_t* pcm, std::size_t frames, std::string* why) {
    if (m_bFindStart && frames > 0) {
        m_bFindStart = false;
        std::uint64_t k = 0;
        // Both channels have to match for a start; k reaches 65536 only when no entry fits.
        while (k < 65536 && (m_left[k] != pcm[0] || m_right[k] != pcm[1]))
            ++k;
        if (k == 65536) {
            *why = "no counting run starts the data";
            return false;
        }
        m_first = m_next = k;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        // The low 16 bits pick the table entry, so frame 65537 is compared with entry 1.
        const std::size_t k = static_cast<std::size_t>(m_next & 0xFFFF);
        if (pcm[2 * i] != m_left[k] || pcm[2 * i + 1] != m_right[k]) {
            *why = "frame " + std::to_string(m_checked) + " of the run (" + std::to_string(m_next) +
                   " of the signal) is not the next one";
            return false;
        }
        ++m_next;
        ++m_checked;
    }
    return true;
}

// An empty vector passes, there being nothing to compare, and an odd last sample is not looked at.
bool IsCountingRun(const std::vector<std::int16_t>& pcm, std::uint64_t* k0, std::string* why) {
    CCountingCheck check(CCountingCheck::Start::AnyStart);
    const bool ok = check.Feed(pcm.data(), pcm.size() / 2, why);
    *k0 = check.FirstFrame();
    return ok;
}

namespace {

#ifndef O_BINARY
#define O_BINARY 0  // POSIX reads every file as bytes
#endif

// Lowest byte first: 44 AC 00 00 in hexadecimal is 44100. The top byte is cast before its shift,
// as 128 or more moved up 24 bits does not fit a signed int.
std::uint32_t Le32At(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Reads want bytes or fewer at the end of the file; the count read.
std::size_t ReadFully(int fd, void* to, std::size_t want) {
    // read may return less than asked before the end of the file, so it is repeated until the
    // count is full. An error ends the loop too, and callers see it as a short count.
    std::size_t got = 0;
    while (got < want) {
        const auto n = read(fd, static_cast<char*>(to) + got, static_cast<unsigned>(want - got));
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

bool CheckWav(const char* path, WavEnd end, CCountingCheck* counting, WavFacts* facts,
              std::string* why) {
    WavFacts ignored;
    WavFacts& out = facts != nullptr ? *facts : ignored;
    // Cleared first, so a failed check leaves no facts from an earlier file.
    out = WavFacts{};
    const int fd = open(path, O_RDONLY | O_BINARY);
    if (fd < 0) {
        *why = std::string("cannot open ") + path;
        return false;
    }
    // Closes the file on every return below.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        *why = std::string("cannot read the size of ") + path;
        return false;
    }
    out.fileBytes = static_cast<std::uint64_t>(st.st_size);
    unsigned char h[44];
    if (ReadFully(fd, h, 44) != 44) {
        *why = std::string(path) + ": " + std::to_string(out.fileBytes) +
               " bytes, shorter than the header";
        return false;
    }
    const std::uint32_t data = Le32At(h + 40);
    // A frame is 4 bytes, two channels of 16 bits.
    out.frames = data / 4;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 ||
        std::memcmp(h + 36, "data", 4) != 0) {
        *why = std::string(path) + ": not the recorder's WAV header";
        return false;
    }
    // Added in 64 bits, since a data size near the 32-bit limit would wrap.
    const std::uint64_t described = 44u + std::uint64_t(data);
    const bool sizesAgree =
        end == WavEnd::Exact ? out.fileBytes == described : out.fileBytes >= described;
    // The RIFF size leaves out its own first 8 bytes, hence data + 36: with 4000 bytes of data it
    // must be 4036, and an Exact file 4044 bytes long.
    if (Le32At(h + 4) != data + 36 || data % 4 != 0 || !sizesAgree) {
        *why = std::string(path) + ": header sizes (RIFF " + std::to_string(Le32At(h + 4)) +
               ", data " + std::to_string(data) + ") do not describe the file of " +
               std::to_string(out.fileBytes) + " bytes";
        return false;
    }
    if (counting == nullptr)
        return true;
    std::int16_t* buf = counting->Buffer();
    const std::size_t bufFrames = counting->BufferFrames();
    for (std::uint64_t left = out.frames; left > 0;) {
        // The last piece may be smaller than the buffer; asking for a full one would count as a
        // short read.
        const std::size_t want = left < bufFrames ? static_cast<std::size_t>(left) : bufFrames;
        if (ReadFully(fd, buf, want * 4) != want * 4) {
            *why = std::string(path) + ": short read";
            return false;
        }
        if (!counting->Feed(buf, want, why)) {
            *why = std::string(path) + ": " + *why;
            return false;
        }
        left -= want;
    }
    return true;
}

long FinishedWavFrames(const std::string& path) {
    WavFacts facts;
    std::string why;
    return CheckWav(path, WavEnd::Exact, nullptr, &facts, &why) ? static_cast<long>(facts.frames)
                                                                  : -1;
}

}  // namespace qh::test

/*
 * Turns blocks of samples into MP3 data in an open file, through an encoder library loaded at run
 * time. Load resolves the entry points, Init opens a stream and allocates the two buffers, and
 * Encode then gathers samples until a chunk is full and passes it to EncodeChunk. At a recording's
 * end Finish comes before EndStream: the first drains the stream into the file, the second
 * replaces it with a fresh one. The ready flag gates Encode and Finish, and m_nBufferedFrames
 * carries a partial chunk from one call to the next.
 */
#include "record/Mp3Encoder.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/SharedLibrary.h"
#include "record/SampleKernels.h"

using qh::CMp3Encoder;

namespace {
constexpr char kLibraryStem[] = "lame_enc";
}  // namespace

CMp3Encoder::~CMp3Encoder() {
    Release();
}

void CMp3Encoder::Release() {
    // The stream goes before the library: the function that closes it lives in the library's code,
    // which is gone once the handle is closed.
    if (m_hStream != 0 && m_pfnCloseStream != nullptr)
        m_pfnCloseStream(m_hStream);
    m_hStream = 0;
    m_bReady = 0;
    std::free(m_pOutput);
    m_pOutput = nullptr;
    std::free(m_psInput);
    m_psInput = nullptr;
    if (m_hLib != nullptr)
        qh::platform::CloseLibrary(m_hLib);
    // With the handles and buffers all cleared, a second Release, such as the destructor's after a
    // failed Load, finds nothing left to free.
    m_hLib = nullptr;
}

namespace {
using qh::platform::ExecutableDirectory;

bool JoinPath(char* pszOut, std::size_t cap, const char* pszDir, const char* pszRest) {
    const int len = std::snprintf(pszOut, cap, "%s%c%s%s", pszDir, qh::platform::kPathSeparator,
                                  pszRest, qh::platform::kLibrarySuffix);
    // snprintf returns the length the whole path needs, so a result of cap or more means it was
    // cut short; such a path is refused rather than opened.
    return len > 0 && static_cast<std::size_t>(len) < cap;
}
}  // namespace

bool CMp3Encoder::DefaultLibraryPath(char* pszOut, std::size_t cap) {
    char dir[1024];
    return ExecutableDirectory(dir, sizeof(dir)) && JoinPath(pszOut, cap, dir, kLibraryStem);
}

bool CMp3Encoder::InstalledLibraryPath(char* pszOut, std::size_t cap) {
    char dir[1024];
    char rest[64];
    std::snprintf(rest, sizeof(rest), "../lib/quaverhound/%s", kLibraryStem);
    return ExecutableDirectory(dir, sizeof(dir)) && JoinPath(pszOut, cap, dir, rest);
}

int CMp3Encoder::Load() {
    // A portable copy keeps the library beside the program; an installed one under lib/.
    // A library that is there but lacks an entry point (-2) is reported over a missing one.
    int result = -1;
    char path[1100];
    for (auto candidate : {&CMp3Encoder::DefaultLibraryPath, &CMp3Encoder::InstalledLibraryPath}) {
        if (!candidate(path, sizeof(path)))
            continue;
        const int r = Load(path);
        if (r == 0)
            return 0;
        // The codes are ordered by how much they tell: -2 is less than -1, so it replaces it, and
        // a later -1 cannot hide an earlier -2.
        if (r < result)
            result = r;
    }
    return result;
}

int CMp3Encoder::Load(const char* pszPath) {
    // A name with a folder is opened as given: the library search path never picks a stranger.
    if (!qh::platform::IsPathWithFolder(pszPath))
        return -1;
    Release();  // a second Load starts from nothing
    void* h = qh::platform::OpenLibrary(pszPath);
    if (h == nullptr)
        return -1;
    m_hLib = h;
    BladeEncEntryPoints e;
    const bool complete = ResolveBladeEnc(qh::platform::LibrarySymbol, h, &e);
    m_pfnInitStream = e.initStream;
    m_pfnEncodeChunk = e.encodeChunk;
    m_pfnDeinitStream = e.deinitStream;
    m_pfnCloseStream = e.closeStream;
    m_pfnVersion = e.version;
    m_pfnWriteVBRHeader = e.writeVBRHeader;
    if (!complete) {
        qh::platform::CloseLibrary(h);
        // Cleared so that Init answers -1 and Release does not close the same handle again.
        m_hLib = nullptr;
        return -2;
    }
    m_pfnVersion(&m_version);
    return 0;
}

namespace {
// Stores v lowest byte first, whatever the machine's byte order: 44100 (0xAC44) becomes 44 AC 00
// 00.
void Put32(unsigned char* config, int pos, qh::bladeenc::DWORD v) {
    for (int i = 0; i < 4; ++i)
        config[pos + i] = static_cast<unsigned char>(v >> (8 * i));
}
}  // namespace

int CMp3Encoder::Init(int nSampleRate, int nBitrate, int nChannels) {
    if (m_hLib == nullptr)
        return -1;
    m_nStreamChannels = nChannels;

    auto* c = reinterpret_cast<unsigned char*>(&m_config);
    // Fields not set below stay zero. The settings are kept in m_config because EndStream opens
    // the next stream from them.
    std::memset(c, 0, sizeof(m_config));
    Put32(c, 0, BE_CONFIG_LAME);
    Put32(c, 4, 1);
    Put32(c, 8, sizeof(BE_CONFIG));
    Put32(c, 12, static_cast<qh::bladeenc::DWORD>(nSampleRate));
    Put32(c, 16, 0);
    if (nChannels == 2)
        Put32(c, 20, BE_MP3_MODE_JSTEREO);
    if (nChannels == 1)
        Put32(c, 20, BE_MP3_MODE_MONO);
    Put32(c, 24, static_cast<qh::bladeenc::DWORD>(nBitrate));
    Put32(c, 32, LQP_HIGH_QUALITY);
    Put32(c, 36, MPEG1);
    Put32(c, 40, 0);
    Put32(c, 44, 0);
    Put32(c, 60, 1);
    Put32(c, 84, 1);

    m_nInitResult = m_pfnInitStream(&m_config, &m_dwChunkFrames, &m_dwOutputSize, &m_hStream);
    if (m_nInitResult != BE_ERR_SUCCESSFUL)
        return -2;
    if (m_dwChunkFrames == 0 || m_dwOutputSize == 0 || nChannels <= 0) {
        // A stream the bridge cannot feed is as good as a refused one.
        m_pfnCloseStream(m_hStream);
        m_hStream = 0;
        return -2;
    }

    m_pOutput = static_cast<qh::bladeenc::BYTE*>(std::malloc(m_dwOutputSize));
    m_psInput = static_cast<short*>(
        std::malloc(static_cast<std::size_t>(m_dwChunkFrames) * nChannels * sizeof(short)));
    // A buffer that was obtained stays in its member, as does the open stream, until Release frees
    // them; the ready flag is set only past this point.
    if (m_pOutput == nullptr || m_psInput == nullptr)
        return -3;
    m_nBufferedFrames = 0;
    m_bReady = 1;
    return 0;
}

int CMp3Encoder::EncodeChunk(FILE* pFile, qh::bladeenc::DWORD nFrames) {
    qh::bladeenc::DWORD bytes = 0;
    const BE_ERR err =
        m_pfnEncodeChunk(m_hStream, nFrames * static_cast<qh::bladeenc::DWORD>(m_nStreamChannels),
                         m_psInput, m_pOutput, &bytes);
    // A reported size beyond the output buffer counts as a failure, since writing that many bytes
    // would read past its end.
    if (err != BE_ERR_SUCCESSFUL || bytes > m_dwOutputSize)
        return -1;
    // Zero bytes is a success: an encoder may hold sound back and deliver it with a later chunk or
    // at the end.
    if (bytes > 0 && std::fwrite(m_pOutput, 1, bytes, pFile) != bytes)
        return -1;
    return 0;
}

namespace {
// Into the encoder's 16-bit chunk buffer.
void PutSamples(const float* src, std::int16_t* dst, int nValues) {
    qh::ConvertToPcm16(src, dst, nValues);
}
void PutSamples(const std::int16_t* src, std::int16_t* dst, int nValues) {
    // The count can be 0, when a block ends exactly on a chunk boundary.
    if (nValues > 0)
        std::memcpy(dst, src, sizeof(std::int16_t) * static_cast<std::size_t>(nValues));
}
}  // namespace

// Between calls the chunk buffer holds fewer than S frames. With S = 1152, B = 1000 and 2500
// stereo frames, the first 152 complete the buffered chunk, two full chunks follow, and the
// remaining 44 are kept for the next call.
template <typename Sample>
int CMp3Encoder::EncodeFrames(FILE* pFile, const Sample* pBlock, int nFrames) {
    if (!m_bReady)
        return -1;
    const int S = static_cast<int>(m_dwChunkFrames);
    const int K = m_nStreamChannels;
    const int B = m_nBufferedFrames;
    std::int16_t* chunk = reinterpret_cast<std::int16_t*>(m_psInput);

    // Strictly less: a block that fills the chunk exactly is encoded now, which leaves the buffer
    // empty.
    if (B + nFrames < S) {
        PutSamples(pBlock, chunk + B * K, nFrames * K);
        m_nBufferedFrames = B + nFrames;
        return 0;
    }
    const int first = S - B;
    PutSamples(pBlock, chunk + B * K, first * K);
    // From here the chunk buffer holds no frames the file lacks, whatever fails.
    m_nBufferedFrames = 0;
    if (EncodeChunk(pFile, m_dwChunkFrames) != 0)
        return -1;

    const int full = (nFrames - first) / S;
    for (int k = 0; k < full; ++k) {
        PutSamples(pBlock + (first + k * S) * K, chunk, S * K);
        if (EncodeChunk(pFile, m_dwChunkFrames) != 0)
            return -1;
    }
    const int rest = nFrames - first - full * S;
    PutSamples(pBlock + (first + full * S) * K, chunk, rest * K);
    m_nBufferedFrames = rest;
    return 0;
}

int CMp3Encoder::Encode(FILE* pFile, const float* pfBlock, int nFrames) {
    return EncodeFrames(pFile, pfBlock, nFrames);
}

int CMp3Encoder::Encode(FILE* pFile, const std::int16_t* psBlock, int nFrames) {
    return EncodeFrames(pFile, psBlock, nFrames);
}

int CMp3Encoder::Finish(FILE* pFile) {
    if (!m_bReady)
        return -1;
    int result = 0;
    // The last chunk may be short, so its real frame count is passed and no silence is added to
    // fill it.
    if (m_nBufferedFrames > 0 &&
        EncodeChunk(pFile, static_cast<qh::bladeenc::DWORD>(m_nBufferedFrames)) != 0)
        result = -1;
    m_nBufferedFrames = 0;
    qh::bladeenc::DWORD bytes = 0;
    // After a failed chunk the stream is not drained, as its remaining bytes would follow a gap.
    if (result == 0) {
        if (m_pfnDeinitStream(m_hStream, m_pOutput, &bytes) != BE_ERR_SUCCESSFUL ||
            bytes > m_dwOutputSize)
            result = -1;
        else if (bytes > 0 && std::fwrite(m_pOutput, 1, bytes, pFile) != bytes)
            result = -1;
    }
    // Flushed even after a failure. The ferror test also catches a write error that an earlier
    // call left on the stream.
    if (std::fflush(pFile) != 0 || std::ferror(pFile))
        result = -1;
    return result;
}

int CMp3Encoder::EndStream(const char* pszTagPath) {
    if (m_hLib == nullptr || m_hStream == 0)
        return -2;
    int result = 0;
    // The tag is written while the stream it belongs to is still open. A failure here is
    // remembered, but the stream is replaced all the same.
    if (pszTagPath != nullptr && m_pfnWriteVBRHeader(pszTagPath) != BE_ERR_SUCCESSFUL)
        result = -1;
    m_pfnCloseStream(m_hStream);
    m_hStream = 0;
    m_nBufferedFrames = 0;

    // The next recording gets a stream of its own: nothing of this one leaks into it.
    qh::bladeenc::DWORD chunk = 0, output = 0;
    HBE_STREAM h = 0;
    m_nInitResult = m_pfnInitStream(&m_config, &chunk, &output, &h);
    // The buffers from Init are reused, so the new stream must take the same chunk size and need
    // no more output room than was allocated.
    if (m_nInitResult != BE_ERR_SUCCESSFUL || chunk != m_dwChunkFrames || output > m_dwOutputSize) {
        if (m_nInitResult == BE_ERR_SUCCESSFUL)
            m_pfnCloseStream(h);
        // Encode and Finish now refuse with -1. This -2 also takes precedence over a tag failure
        // noted above.
        m_bReady = 0;
        return -2;
    }
    m_hStream = h;
    return result;
}

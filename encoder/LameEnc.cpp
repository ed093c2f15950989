// lame_enc.so (lame_enc.dll on Windows): the BladeEnc-style encoder interface over libmp3lame.
// Every stream is a LAME encoder of its own; the Info tag (exact length, encoder delay and padding)
// is always enabled, so the recorder can finish each file with beWriteVBRHeader and decoders trim
// the result to the samples that went in.
#include <lame/lame.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "encoder/BladeEnc.h"
#include "platform/FileSystem.h"

// C linkage keeps the plain names that ResolveBladeEnc looks up, and default visibility exports
// them even if the library is built with hidden symbols.
#define QH_EXPORT extern "C" __attribute__((visibility("default")))

using qh::bladeenc::BYTE;
using qh::bladeenc::DWORD;

namespace {

// One frame at the largest MPEG-1 layer III bit rate and padding fits in this.
constexpr int kMaxTagBytes = 2880;

// beInitStream allocates it, its address serves as the handle, and beCloseStream frees it. The tag
// bytes are kept here because they are fetched at the flush but written to the file later, by
// another call.
struct Stream {
    lame_global_flags* gfp = nullptr;
    int channels = 2;
    DWORD chunkFrames = 0;
    DWORD outputSize = 0;
    BYTE tag[kMaxTagBytes];
    // 0 means there is no tag, and beWriteVBRHeader then refuses.
    std::size_t tagBytes = 0;
};

// The stream whose tag beWriteVBRHeader writes: the one flushed last and not yet closed.
std::mutex g_mutex;
// Guarded by g_mutex and not owning. A later flush of another stream replaces it, so the header
// has to be written after a stream's beDeinitStream and before its beCloseStream or the next
// stream's flush.
Stream* g_pFlushed = nullptr;

// Only a zero handle can be told apart, as null; any other value must come from beInitStream and
// not be closed yet.
Stream* FromHandle(HBE_STREAM h) {
    return reinterpret_cast<Stream*>(h);
}

bool IsMpeg1Rate(DWORD rate) {
    return rate == 32000 || rate == 44100 || rate == 48000;
}
bool IsMpeg2Rate(DWORD rate) {
    return rate == 16000 || rate == 22050 || rate == 24000;
}

// Translates the record into LAME settings. *pChannels is set only once mode and rate have passed,
// and the caller still owns gfp on failure.
BE_ERR Configure(lame_global_flags* gfp, const BE_CONFIG& c, int* pChannels) {
    MPEG_mode mode;
    switch (c.nMode) {
        case BE_MP3_MODE_STEREO:
            mode = STEREO;
            break;
        case BE_MP3_MODE_JSTEREO:
            mode = JOINT_STEREO;
            break;
        case BE_MP3_MODE_DUALCHANNEL:
            mode = DUAL_CHANNEL;
            break;
        case BE_MP3_MODE_MONO:
            mode = MONO;
            break;
        default:
            return BE_ERR_INVALID_FORMAT_PARAMETERS;
    }
    // The MPEG version is checked against the output rate: 48000 in with 24000 out needs MPEG2,
    // while 44100 with dwReSampleRate 0 stays 44100 and needs MPEG1.
    const DWORD outRate = c.dwReSampleRate != 0 ? c.dwReSampleRate : c.dwSampleRate;
    if (c.dwMpegVersion == MPEG1 ? !IsMpeg1Rate(outRate) : !IsMpeg2Rate(outRate))
        return BE_ERR_INVALID_FORMAT_PARAMETERS;
    *pChannels = mode == MONO ? 1 : 2;

    lame_set_num_channels(gfp, *pChannels);
    lame_set_in_samplerate(gfp, static_cast<int>(c.dwSampleRate));
    lame_set_out_samplerate(gfp, static_cast<int>(outRate));
    lame_set_mode(gfp, mode);
    lame_set_VBR(gfp, vbr_off);
    lame_set_brate(gfp, static_cast<int>(c.dwBitrate));
    lame_set_emphasis(gfp, static_cast<int>(c.dwEmphasis));
    lame_set_original(gfp, c.bOriginal != 0);
    lame_set_disable_reservoir(gfp, c.bNoRes != 0);
    // LAME's scale runs from 0 (best) to 9 (fastest), so 2 is the high preset and 7 the low one;
    // any other preset keeps LAME's default.
    if (c.nPreset == LQP_HIGH_QUALITY)
        lame_set_quality(gfp, 2);
    if (c.nPreset == LQP_LOW_QUALITY)
        lame_set_quality(gfp, 7);
    // The tag frame tells decoders the exact length; without it they add delay and padding.
    lame_set_bWriteVbrTag(gfp, 1);
    // Must come after all the setters: this call checks the combination and derives the encoder's
    // working values from it.
    return lame_init_params(gfp) < 0 ? BE_ERR_INVALID_FORMAT_PARAMETERS : BE_ERR_SUCCESSFUL;
}

// Byte offset of the first audio frame: after an ID3v2 tag, if the file starts with one.
long FirstFrameOffset(FILE* f) {
    unsigned char h[10];
    // A file shorter than ten bytes fails this read too and counts as having no ID3v2 tag.
    if (!qh::platform::ReadAt(f, h, sizeof(h), 0))
        return 0;
    if (std::memcmp(h, "ID3", 3) != 0)
        return 0;
    // ID3v2 sizes carry seven bits per byte, high byte first: 00 00 02 01 is 2 * 128 + 1 = 257.
    const long size =
        (h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F);
    // The stored size leaves out the ten-byte header and the optional ten-byte footer that flag
    // 0x10 announces, so 257 gives offset 267, or 277 with a footer.
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

}  // namespace

// The three results are written only on success; each failure after the allocation releases what
// was made so far.
QH_EXPORT BE_ERR beInitStream(BE_CONFIG* pConfig, DWORD* pdwSamples, DWORD* pdwBufferSize,
                              HBE_STREAM* phStream) {
    if (pConfig == nullptr || pdwSamples == nullptr || pdwBufferSize == nullptr ||
        phStream == nullptr)
        return BE_ERR_INVALID_FORMAT;
    // The exact size check makes sure both sides agree on the packed layout before any stream
    // setting is read.
    if (pConfig->dwConfig != BE_CONFIG_LAME || pConfig->dwStructVersion < 1 ||
        pConfig->dwStructSize != sizeof(BE_CONFIG))
        return BE_ERR_INVALID_FORMAT;

    // The nothrow form turns a lack of memory into a status code instead of an exception crossing
    // the C interface.
    auto* s = new (std::nothrow) Stream;
    if (s == nullptr)
        return BE_ERR_NO_MORE_HANDLES;
    s->gfp = lame_init();
    if (s->gfp == nullptr) {
        delete s;
        return BE_ERR_NO_MORE_HANDLES;
    }
    const BE_ERR err = Configure(s->gfp, *pConfig, &s->channels);
    if (err != BE_ERR_SUCCESSFUL) {
        lame_close(s->gfp);
        delete s;
        return err;
    }
    // Known only after Configure has run lame_init_params. MPEG-1 gives 1152 frames and an output
    // size of 1152 + 288 + 7200 = 8640 bytes; MPEG-2 gives 576 and 7920.
    s->chunkFrames = static_cast<DWORD>(lame_get_framesize(s->gfp));
    // LAME's own bound for one call on n frames, which also covers the flush (7200 bytes).
    s->outputSize = s->chunkFrames + s->chunkFrames / 4 + 7200;
    *pdwSamples = s->chunkFrames;
    *pdwBufferSize = s->outputSize;
    *phStream = reinterpret_cast<HBE_STREAM>(s);
    return BE_ERR_SUCCESSFUL;
}

QH_EXPORT BE_ERR beEncodeChunk(HBE_STREAM hStream, DWORD nSamples, short* pSamples, BYTE* pOutput,
                               DWORD* pdwOutput) {
    Stream* s = FromHandle(hStream);
    if (s == nullptr || pOutput == nullptr || pdwOutput == nullptr)
        return BE_ERR_INVALID_HANDLE;
    *pdwOutput = 0;
    // nSamples counts single values: 2304 in stereo are 1152 frames, one full MPEG-1 chunk.
    const DWORD frames = nSamples / static_cast<DWORD>(s->channels);
    // More than one chunk could overrun the output size the caller was told.
    if (frames > s->chunkFrames || (frames > 0 && pSamples == nullptr))
        return BE_ERR_BUFFER_TOO_SMALL;
    // An empty chunk succeeds with no output, and pSamples may then be null.
    if (frames == 0)
        return BE_ERR_SUCCESSFUL;
    const int outSize = static_cast<int>(s->outputSize);
    // lame_encode_buffer takes left and right separately, so a mono stream passes its one buffer
    // as both.
    const int n = s->channels == 1
                      ? lame_encode_buffer(s->gfp, pSamples, pSamples, static_cast<int>(frames),
                                           pOutput, outSize)
                      : lame_encode_buffer_interleaved(s->gfp, pSamples, static_cast<int>(frames),
                                                       pOutput, outSize);
    // Only a negative count is an error. Zero is normal, since LAME holds samples back until it
    // can finish a frame.
    if (n < 0)
        return BE_ERR_ENCODING;
    *pdwOutput = static_cast<DWORD>(n);
    return BE_ERR_SUCCESSFUL;
}

// Ends the encoding but keeps the stream alive, so that its tag can still be written;
// beCloseStream frees it.
QH_EXPORT BE_ERR beDeinitStream(HBE_STREAM hStream, BYTE* pOutput, DWORD* pdwOutput) {
    Stream* s = FromHandle(hStream);
    if (s == nullptr || pOutput == nullptr || pdwOutput == nullptr)
        return BE_ERR_INVALID_HANDLE;
    *pdwOutput = 0;
    const int n = lame_encode_flush(s->gfp, pOutput, static_cast<int>(s->outputSize));
    if (n < 0)
        return BE_ERR_ENCODING;
    *pdwOutput = static_cast<DWORD>(n);
    // Must follow the flush, which settles the final length and padding. If the array were too
    // small, LAME would copy nothing and return the size it needs, hence the check below that
    // turns such a result into 0.
    const std::size_t tag = lame_get_lametag_frame(s->gfp, s->tag, sizeof(s->tag));
    std::lock_guard<std::mutex> lock(g_mutex);
    s->tagBytes = tag <= sizeof(s->tag) ? tag : 0;
    g_pFlushed = s;
    return BE_ERR_SUCCESSFUL;
}

QH_EXPORT BE_ERR beCloseStream(HBE_STREAM hStream) {
    Stream* s = FromHandle(hStream);
    if (s == nullptr)
        return BE_ERR_INVALID_HANDLE;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Cleared before the stream is freed, so beWriteVBRHeader never follows a dangling
        // pointer. If another stream was flushed since, its tag stays available.
        if (g_pFlushed == s)
            g_pFlushed = nullptr;
    }
    lame_close(s->gfp);
    delete s;
    return BE_ERR_SUCCESSFUL;
}

QH_EXPORT void beVersion(BE_VERSION* pVersion) {
    if (pVersion == nullptr)
        return;
    // Zeroing first leaves the reserved bytes defined.
    std::memset(pVersion, 0, sizeof(*pVersion));
    pVersion->byDLLMajorVersion = 1;
    pVersion->byDLLMinorVersion = 0;
    lame_version_t v;
    get_lame_version_numerical(&v);
    pVersion->byMajorVersion = static_cast<BYTE>(v.major);
    pVersion->byMinorVersion = static_cast<BYTE>(v.minor);
    // __DATE__ is "Mmm dd yyyy".
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    // Compares three letters at a time: "Mar" sits at offset 6, so m is 2 and the month becomes 3.
    for (int m = 0; m < 12; ++m)
        if (std::strncmp(date, kMonths + 3 * m, 3) == 0)
            pVersion->byMonth = static_cast<BYTE>(m + 1);
    int day = 0, year = 0;
    // Skips the month and its space; %d also passes over the extra blank that pads a one-digit
    // day.
    std::sscanf(date + 4, "%d %d", &day, &year);
    pVersion->byDay = static_cast<BYTE>(day);
    pVersion->wYear = static_cast<qh::bladeenc::WORD>(year);
    std::snprintf(pVersion->zHomepage, sizeof(pVersion->zHomepage), "%s", get_lame_url());
}

QH_EXPORT BE_ERR beWriteVBRHeader(const char* pszPath) {
    if (pszPath == nullptr)
        return BE_ERR_INVALID_HANDLE;
    // Held until the file is closed, so a concurrent beCloseStream cannot free the tag while it is
    // being written.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_pFlushed == nullptr || g_pFlushed->tagBytes == 0)
        return BE_ERR_BUFFER_TOO_SMALL;
    // "r+" opens an existing file without truncating it; the encoded audio must already be there.
    FILE* f = qh::platform::OpenFile(pszPath, "r+be");
    if (f == nullptr)
        return BE_ERR_ENCODING;
    const bool ok = qh::platform::WriteAt(f, g_pFlushed->tag, g_pFlushed->tagBytes, FirstFrameOffset(f));
    // fclose stands first in the condition so that the file is closed even when the write failed.
    return (std::fclose(f) == 0 && ok) ? BE_ERR_SUCCESSFUL : BE_ERR_ENCODING;
}

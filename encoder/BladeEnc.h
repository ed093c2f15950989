// The BladeEnc-style interface of our MP3 encoder library (lame_enc.so): the records it takes
// and fills, its status codes and the six entry points. Shared by the library and the recorder's
// bridge, which loads the library at run time and reaches the entry points by name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qh::bladeenc {
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
}  // namespace qh::bladeenc

using BE_ERR = qh::bladeenc::DWORD;
// A stream handle is the library's own pointer, carried as an integer of pointer width.
using HBE_STREAM = std::uintptr_t;

constexpr BE_ERR BE_ERR_SUCCESSFUL = 0;
constexpr BE_ERR BE_ERR_INVALID_FORMAT = 1;             // unknown configuration kind or size
constexpr BE_ERR BE_ERR_INVALID_FORMAT_PARAMETERS = 2;  // rate, mode or bit rate refused
constexpr BE_ERR BE_ERR_NO_MORE_HANDLES = 3;            // out of memory for a stream
constexpr BE_ERR BE_ERR_INVALID_HANDLE = 4;
constexpr BE_ERR BE_ERR_BUFFER_TOO_SMALL = 5;  // more samples than one chunk, or no tag to write
constexpr BE_ERR BE_ERR_ENCODING = 6;          // the encoder or a file operation failed

constexpr qh::bladeenc::DWORD BE_CONFIG_LAME = 256;

constexpr int BE_MP3_MODE_STEREO = 0;
constexpr int BE_MP3_MODE_JSTEREO = 1;
constexpr int BE_MP3_MODE_DUALCHANNEL = 2;
constexpr int BE_MP3_MODE_MONO = 3;

constexpr int LQP_NORMAL_QUALITY = 0;
constexpr int LQP_LOW_QUALITY = 1;
constexpr int LQP_HIGH_QUALITY = 2;

constexpr qh::bladeenc::DWORD MPEG2 = 0;
constexpr qh::bladeenc::DWORD MPEG1 = 1;

#pragma pack(push, 1)
// Stream settings, in the LAME form: every field a 32-bit little-endian value at a fixed byte
// position; the bytes between the named fields and the tail are reserved and stay 0.
struct BE_CONFIG {
    qh::bladeenc::DWORD dwConfig;         // 0: BE_CONFIG_LAME
    qh::bladeenc::DWORD dwStructVersion;  // 4: 1
    qh::bladeenc::DWORD dwStructSize;     // 8: sizeof(BE_CONFIG)
    qh::bladeenc::DWORD dwSampleRate;     // 12: input rate in Hz
    qh::bladeenc::DWORD dwReSampleRate;   // 16: output rate in Hz, 0 = same as the input
    std::int32_t nMode;                   // 20: BE_MP3_MODE_*
    qh::bladeenc::DWORD dwBitrate;        // 24: kbit/s
    qh::bladeenc::DWORD dwMaxBitrate;     // 28: unused by a constant-rate stream
    std::int32_t nPreset;                 // 32: LQP_*
    qh::bladeenc::DWORD dwMpegVersion;    // 36: MPEG1 or MPEG2
    qh::bladeenc::DWORD dwPsyModel;       // 40
    qh::bladeenc::DWORD dwEmphasis;       // 44
    qh::bladeenc::BYTE abFlags[12];       // 48: further stream flags, not used here
    qh::bladeenc::DWORD bOriginal;        // 60
    qh::bladeenc::BYTE abVbr[20];         // 64: variable-rate settings, not used here
    qh::bladeenc::DWORD bNoRes;           // 84: 1 = no bit reservoir
    qh::bladeenc::BYTE abReserved[243];   // 88
};

// What the library tells about itself.
struct BE_VERSION {
    qh::bladeenc::BYTE byDLLMajorVersion;  // this library's interface version
    qh::bladeenc::BYTE byDLLMinorVersion;
    qh::bladeenc::BYTE byMajorVersion;  // the encoder engine's version
    qh::bladeenc::BYTE byMinorVersion;
    qh::bladeenc::BYTE byDay;  // build date
    qh::bladeenc::BYTE byMonth;
    qh::bladeenc::WORD wYear;
    char zHomepage[129];  // zero-terminated
    qh::bladeenc::BYTE abReserved[128];
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == 331, "BE_CONFIG is 331 bytes");
static_assert(offsetof(BE_CONFIG, nMode) == 20, "nMode at byte 20");
static_assert(offsetof(BE_CONFIG, dwBitrate) == 24, "dwBitrate at byte 24");
static_assert(offsetof(BE_CONFIG, nPreset) == 32, "nPreset at byte 32");
static_assert(offsetof(BE_CONFIG, dwEmphasis) == 44, "dwEmphasis at byte 44");
static_assert(offsetof(BE_CONFIG, bOriginal) == 60, "bOriginal at byte 60");
static_assert(offsetof(BE_CONFIG, bNoRes) == 84, "bNoRes at byte 84");
static_assert(sizeof(BE_VERSION) == 265, "BE_VERSION is 265 bytes");

extern "C" {
// Opens a stream. On success *pdwSamples is the number of frames per chunk that
// beEncodeChunk takes (frames, not single values) and *pdwBufferSize the output size in bytes
// that holds the result of any one chunk and of beDeinitStream.
using BEINITSTREAM = BE_ERR (*)(BE_CONFIG* pConfig, qh::bladeenc::DWORD* pdwSamples,
                                qh::bladeenc::DWORD* pdwBufferSize, HBE_STREAM* phStream);
// Encodes nSamples 16-bit values (frames × channels, interleaved), at most one chunk.
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM hStream, qh::bladeenc::DWORD nSamples, short* pSamples,
                                 qh::bladeenc::BYTE* pOutput, qh::bladeenc::DWORD* pdwOutput);
// Flushes what the encoder still holds into pOutput; the stream's tag frame is then final.
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM hStream, qh::bladeenc::BYTE* pOutput,
                                  qh::bladeenc::DWORD* pdwOutput);
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM hStream);
using BEVERSION = void (*)(BE_VERSION* pVersion);
// Writes the tag frame of the stream flushed last over the first frame of the file at pszPath.
using BEWRITEVBRHEADER = BE_ERR (*)(const char* pszPath);
}

// The six entry points as the recorder reaches them, filled by name from kBladeEncEntryNames
// (one table for the library's users: the bridge and its tests).
struct BladeEncEntryPoints {
    BEINITSTREAM initStream;
    BEENCODECHUNK encodeChunk;
    BEDEINITSTREAM deinitStream;
    BECLOSESTREAM closeStream;
    BEVERSION version;
    BEWRITEVBRHEADER writeVBRHeader;
};

// The exported names, in the order of BladeEncEntryPoints' fields.
inline constexpr const char* kBladeEncEntryNames[] = {"beInitStream",   "beEncodeChunk",
                                                      "beDeinitStream", "beCloseStream",
                                                      "beVersion",      "beWriteVBRHeader"};
inline constexpr int kBladeEncEntryCount =
    static_cast<int>(sizeof(kBladeEncEntryNames) / sizeof(kBladeEncEntryNames[0]));

// Looks every entry point up with lookup(library, name) (dlsym, say). False, and *out all null,
// when any one is missing.
inline bool ResolveBladeEnc(void* (*lookup)(void*, const char*), void* library,
                            BladeEncEntryPoints* out) {
    void* found[kBladeEncEntryCount];
    *out = BladeEncEntryPoints{};
    for (int i = 0; i < kBladeEncEntryCount; ++i) {
        found[i] = lookup(library, kBladeEncEntryNames[i]);
        if (found[i] == nullptr)
            return false;
    }
    out->initStream = reinterpret_cast<BEINITSTREAM>(found[0]);
    out->encodeChunk = reinterpret_cast<BEENCODECHUNK>(found[1]);
    out->deinitStream = reinterpret_cast<BEDEINITSTREAM>(found[2]);
    out->closeStream = reinterpret_cast<BECLOSESTREAM>(found[3]);
    out->version = reinterpret_cast<BEVERSION>(found[4]);
    out->writeVBRHeader = reinterpret_cast<BEWRITEVBRHEADER>(found[5]);
    return true;
}

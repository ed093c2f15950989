// A stand-in encoder library with the BladeEnc-style entry points: it "encodes" a chunk by
// copying its 16-bit values to the output, so a test sees exactly which samples went into which
// chunk, and it records every call. Built a second time without beWriteVBRHeader.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "encoder/BladeEnc.h"
#include "tests/record/FakeEncoderControl.h"

using qh::test::FakeEncoderControl;

// Unmangled names with default visibility let a symbol lookup find each function by its plain
// name, even in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using qh::bladeenc::BYTE;
using qh::bladeenc::DWORD;

namespace {
FakeEncoderControl g_control;
// Kept outside the control block, so a test that resets the block does not make handles repeat.
HBE_STREAM g_nextHandle = 1;
}  // namespace

FAKE_EXPORT FakeEncoderControl* fakeEncoderControl() {
    return &g_control;
}

// The output size leaves room for a full stereo chunk of 16-bit values plus the 4-byte flush mark:
// 1152 frames give 4612 bytes. A refused call still records its configuration, but sets no outputs
// and opens no stream.
FAKE_EXPORT BE_ERR beInitStream(BE_CONFIG* pConfig, DWORD* pdwSamples, DWORD* pdwBufferSize,
                                HBE_STREAM* phStream) {
    ++g_control.initCalls;
    std::memcpy(g_control.config, pConfig, sizeof(g_control.config));
    if (g_control.failInitAt != 0 && g_control.initCalls >= g_control.failInitAt)
        return 2;
    *pdwSamples = g_control.chunkFrames;
    *pdwBufferSize = g_control.chunkFrames * 2 * 2 + 4;
    *phStream = g_nextHandle++;
    ++g_control.openStreams;
    return 0;
}

FAKE_EXPORT BE_ERR beEncodeChunk(HBE_STREAM, DWORD nSamples, short* pSamples, BYTE* pOutput,
                                 DWORD* pdwOutput) {
    const int call = g_control.encodeCalls++;
    // Calls past the array's end are still counted; only their sample counts are dropped.
    if (call < FakeEncoderControl::kMaxCalls)
        g_control.encodeSamples[call] = nSamples;
    // The index starts at 0 and the threshold at 1: with failEncodeAt 3, indexes 0 and 1 succeed
    // and 2 fails.
    if (g_control.failEncodeAt != 0 && call + 1 >= g_control.failEncodeAt) {
        *pdwOutput = 0;
        return 6;
    }
    // nSamples counts values across channels, not frames, so 1536 stereo frames arrive as 3072
    // values, or 6144 bytes.
    std::memcpy(pOutput, pSamples, nSamples * 2);
    *pdwOutput = nSamples * 2;
    return 0;
}

FAKE_EXPORT BE_ERR beDeinitStream(HBE_STREAM, BYTE* pOutput, DWORD* pdwOutput) {
    ++g_control.deinitCalls;
    // Four bytes leave out the mark's terminating null.
    std::memcpy(pOutput, FakeEncoderControl::kFlushMark, 4);
    *pdwOutput = 4;
    return 0;
}

FAKE_EXPORT BE_ERR beCloseStream(HBE_STREAM) {
    ++g_control.closeCalls;
    --g_control.openStreams;
    return 0;
}

FAKE_EXPORT void beVersion(BE_VERSION* pVersion) {
    ++g_control.versionCalls;
    std::memset(pVersion, 0, sizeof(*pVersion));
}

#ifndef FAKE_WITHOUT_WRITE_VBR_HEADER
FAKE_EXPORT BE_ERR beWriteVBRHeader(const char* pszPath) {
    ++g_control.tagCalls;
    std::snprintf(g_control.tagPath, sizeof(g_control.tagPath), "%s", pszPath);
    std::error_code ec;
    // Measured during the call, so data written to the file later would show as a mismatch; the
    // error_code overload reports a missing file as -1 instead of throwing through the C
    // interface.
    const auto size = std::filesystem::file_size(std::filesystem::u8path(pszPath), ec);
    g_control.tagFileSize = ec ? -1 : static_cast<long>(size);
    return 0;
}
#endif

// The bridge to the MP3 encoder library (lame_enc.so, on Windows lame_enc.dll, beside the
// executable): loads it by its full path, opens a stream with the recorder's settings, cuts the
// blocks it is given (16-bit samples from the MP3 writer; floats, converted as the WAV file's
// are, from the benchmarks) into the library's chunks and appends the encoded bytes to the
// recording's file.
// Each recording is a whole stream of its own: Finish flushes it into the file, EndStream writes
// its tag and opens a fresh one for the next recording.
#pragma once

#include <cstdint>
#include <cstdio>

#include "encoder/BladeEnc.h"

namespace qh {

class CMp3Encoder {
public:
    CMp3Encoder() = default;
    ~CMp3Encoder();
    CMp3Encoder(const CMp3Encoder&) = delete;
    CMp3Encoder& operator=(const CMp3Encoder&) = delete;

    // The library beside the running executable, else the installed one (InstalledLibraryPath).
    // 0, -1 (cannot be loaded), -2 (an entry point is missing; the library is released and no
    // handle kept).
    int Load();
    // The same for the library at a full path.
    int Load(const char* pszPath);
    // 0, -1 (nothing loaded), -2 (the library refused the settings), -3 (out of memory).
    int Init(int nSampleRate, int nBitrate, int nChannels);
    qh::bladeenc::BYTE IsReady() const { return m_bReady; }
    // Buffers nFrames frames and encodes and writes every full chunk. 0, or -1 when the library
    // or the write failed: nothing more is written then.
    // The samples are floats (converted as the WAV file's are) or 16-bit already.
    int Encode(FILE* pFile, const float* pfBlock, int nFrames);
    int Encode(FILE* pFile, const std::int16_t* psBlock, int nFrames);
    // End of a recording: encodes the frames still buffered and flushes the stream into pFile.
    // 0, or -1 when the library or a write failed.
    int Finish(FILE* pFile);
    // After the file is closed: writes the stream's tag into the file at pszTagPath (none when
    // null), closes the stream and opens a fresh one for the next recording. 0; -1 when the tag
    // could not be written; -2 when no fresh stream opens (the bridge is then no longer ready).
    int EndStream(const char* pszTagPath);

    // pszOut = the directory of the running executable + "/lame_enc.so" ("\lame_enc.dll" on
    // Windows).
    static bool DefaultLibraryPath(char* pszOut, std::size_t cap);
    // pszOut = that directory + "/../lib/quaverhound/lame_enc.so", where an installed copy lives
    // (Linux only; on Windows the program and the library share one folder).
    static bool InstalledLibraryPath(char* pszOut, std::size_t cap);

    int m_nBufferedFrames = 0;
    int m_nStreamChannels = 0;
    qh::bladeenc::BYTE m_bReady = 0;
    void* m_hLib = nullptr;
    BEINITSTREAM m_pfnInitStream = nullptr;
    BEENCODECHUNK m_pfnEncodeChunk = nullptr;
    BEDEINITSTREAM m_pfnDeinitStream = nullptr;
    BECLOSESTREAM m_pfnCloseStream = nullptr;
    BEVERSION m_pfnVersion = nullptr;
    BEWRITEVBRHEADER m_pfnWriteVBRHeader = nullptr;
    BE_VERSION m_version = {};
    BE_CONFIG m_config = {};
    BE_ERR m_nInitResult = 0;
    qh::bladeenc::DWORD m_dwChunkFrames = 0;
    qh::bladeenc::DWORD m_dwOutputSize = 0;
    HBE_STREAM m_hStream = 0;
    qh::bladeenc::BYTE* m_pOutput = nullptr;
    short* m_psInput = nullptr;

private:
    int EncodeChunk(FILE* pFile, qh::bladeenc::DWORD nFrames);
    template <typename Sample>
    int EncodeFrames(FILE* pFile, const Sample* pBlock, int nFrames);
    void Release();
};

}  // namespace qh

// The WAV output of a recording: the 44-byte header, the 16-bit blocks behind it, the sizes
// kept up to date at the first block and then about once a second, each time after the data
// they describe is on the disk (so a killed program or a power cut leaves a playable file), and
// the continuation into take-2.wav, take-3.wav ... before a file's sizes
// would overflow. A write that fails ends the file cleanly: its sizes then describe exactly the
// frames on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record/PathRules.h"
#include "record/RecordingWriter.h"

namespace qh {

class CWavWriter : public qh::IRecordingWriter {
public:
    // The most data bytes whose RIFF size (data + 36) still fits in 32 bits, in whole frames.
    static constexpr std::uint64_t kMaxDataBytes = (0xFFFFFFFFull - 36) / 4 * 4;
    static constexpr std::size_t kHeaderBytes = 44;
    // Stream buffer: an 8192-byte block costs on average well under one write().
    static constexpr std::size_t kStreamBufferBytes = 64 * 1024;

    CWavWriter();
    CWavWriter(const CWavWriter&) = delete;
    CWavWriter& operator=(const CWavWriter&) = delete;
    ~CWavWriter() override;

    // The format written into every header; the data is always 16-bit interleaved.
    void SetFormat(int nSampleRate, int nBitsPerSample, int nChannels);
    // Data bytes a file may hold before the recording continues in the next take.
    void SetDataLimit(std::uint64_t nBytes) {
        m_nDataLimit = nBytes < kMaxDataBytes ? nBytes : kMaxDataBytes;
    }
    std::uint64_t DataLimit() const { return m_nDataLimit; }

    // True when anything exists at path (a file that cannot be read, a directory, a dangling
    // link), or when that cannot be ruled out: only "no such file" counts as absent.
    static bool FileExists(const char* path);
    // Creates (or truncates; exclusive: only creates) the file and writes the header of an
    // empty recording (data size 0, RIFF size 36), flushed to the system. Null when the file
    // cannot be created or the header cannot be written (nothing is left behind then; errno
    // says why).
    FILE* CreateWavFile(const char* path, bool exclusive = false);
    // Writes the two sizes for nDataBytes of data (at 40, and data + 36 at 4) into the header
    // that CreateWavFile wrote, after flushing the stream. Does not close the file. Returns 0,
    // or -1 when a write failed.
    int FinishWavFile(FILE* file, std::uint32_t nDataBytes);

    // Starts a recording at path (the first take). False when it cannot be created.
    bool Open(const char* path) override;
    // Appends nFrames frames. False when the recording can go on no longer: the writer is then
    // closed, its last file finished with the frames that reached the disk, and ErrorText says
    // why.
    bool WriteBlock(const std::int16_t* pcm, int nFrames);
    bool WriteBlock(const qh::RecordBlock& block) override;
    // Finishes and closes the current file. False when data was lost on the way (the sizes
    // then describe what is on disk).
    bool Close() override;

    bool IsOpen() const override { return m_pFile != nullptr; }
    // Frames on disk over all takes of this recording.
    std::uint64_t FramesWritten() const override {
        return m_nFramesBefore + m_nDataBytes / m_nFrameBytes;
    }
    int Takes() const { return m_nTake; }
    const char* CurrentPath() const override { return m_szPath; }
    const char* ErrorText() const override { return m_error.c_str(); }
    int OpenError() const override { return m_nOpenError; }

protected:
    bool PushData() override;
    bool DescribeData(bool* pWrote) override;
    void SyncFailed(int err) override;

private:
    bool Refresh();
    bool NextTake();
    void Fail(const char* what, int err);
    bool FinishAndClose();

    std::vector<char> m_buffer;  // the stream buffer, acquired once
    unsigned char m_header[kHeaderBytes] = {};  // as the last file created begins
    FILE* File() const override { return m_pFile; }
    FILE* m_pFile = nullptr;
    int m_nSampleRate = 44100;
    int m_nBitsPerSample = 16;
    int m_nChannels = 2;
    std::uint32_t m_nFrameBytes = 4;
    std::uint64_t m_nDataLimit = kMaxDataBytes;
    std::uint64_t m_nDataBytes = 0;     // data bytes handed to the current file
    std::uint64_t m_nFramesBefore = 0;  // frames in the finished takes
    std::uint64_t m_nUnrefreshed = 0;   // frames since the sizes were last brought up to date
    int m_nTake = 0;
    int m_nOpenError = 0;
    bool m_bRegular = true;  // the current file is a regular one (not a pipe or a device)
    char m_szBase[qh::paths::kPathBytes] = {};
    char m_szPath[qh::paths::kPathBytes] = {};
    std::string m_error;
};

}  // namespace qh

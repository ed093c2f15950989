// The MP3 output of a recording: the file, the encoder bridge's bytes appended as they come
// and reaching the disk about once a second, and at the end the rest of the stream and, once
// that is on the disk, the tag that tells decoders the exact length. A write that fails ends
// the file on its last whole frame, and the frames counted are then what a decoder gets from it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record/Mp3Encoder.h"
#include "record/PathRules.h"
#include "record/RecordingWriter.h"

namespace qh {

class CMp3Writer : public IRecordingWriter {
public:
    static constexpr std::size_t kStreamBufferBytes = 64 * 1024;

    explicit CMp3Writer(CMp3Encoder& encoder) : m_encoder(encoder) {}
    ~CMp3Writer() override;
    CMp3Writer(const CMp3Writer&) = delete;
    CMp3Writer& operator=(const CMp3Writer&) = delete;

    // Frames between two flushes to the system.
    void SetSampleRate(int nSampleRate) { m_nSampleRate = nSampleRate; }

    bool Open(const char* path) override;
    bool WriteBlock(const RecordBlock& block) override;
    bool Close() override;

    bool IsOpen() const override { return m_pFile != nullptr; }
    std::uint64_t FramesWritten() const override { return m_nFrames; }
    const char* ErrorText() const override { return m_error.c_str(); }
    int OpenError() const override { return m_nOpenError; }
    const char* CurrentPath() const override { return m_szPath; }
    // The last recording's end left the bridge without a stream: MP3 is no longer possible.
    bool StreamLost() const { return m_bStreamLost; }
    bool FormatLost() const override { return m_bStreamLost; }

    // Bytes and samples per channel of the MPEG audio layer III frame whose header starts at h
    // (4 bytes); 0 when h is no such header.
    static int FrameBytes(const unsigned char* h, int* pSamples);
    // Over the first nSize bytes of the file fd: the end of the last whole frame (after an ID3v2
    // tag, if the file starts with one) and the samples per channel of all whole frames.
    static std::uint64_t WholeFrames(FILE* f, std::uint64_t nSize, std::uint64_t* pSamples);

protected:
    bool PushData() override;
    // A stream of frames needs no header while it grows: any whole frames decode.
    bool DescribeData(bool* pWrote) override {
        *pWrote = false;
        return true;
    }
    void SyncFailed(int err) override { Fail("Unable to write to", err); }

private:
    // The file failed with err (0: the encoder failed): it is cut to its whole frames, closed,
    // and the stream given up; the error text begins with what.
    void Fail(const char* what, int err);
    void EndStream(const char* pszTagPath, bool* pOk);

    CMp3Encoder& m_encoder;
    std::vector<char> m_buffer;  // the stream buffer, acquired at the first recording
    FILE* File() const override { return m_pFile; }
    FILE* m_pFile = nullptr;
    bool m_bRegular = true;
    bool m_bStreamLost = false;
    int m_nSampleRate = 44100;
    int m_nOpenError = 0;
    std::uint64_t m_nFrames = 0;
    std::uint64_t m_nUnflushed = 0;
    char m_szPath[qh::paths::kPathBytes] = {};
    std::string m_error;
};

}  // namespace qh

// The FLAC output of a recording, through libFLAC's stream encoder: 16-bit frames appended as
// the encoder makes them and reaching the disk about once a second. While the file grows its
// STREAMINFO says "length and checksum unknown", which every decoder accepts, so a killed
// program or a power cut leaves a file that decodes up to its last whole frame; the true
// length and MD5 are written at the end, once the frames they describe are on the disk. A
// write that fails ends the file on its last whole frame, and the frames counted are then
// exactly what a decoder gets from it.
#pragma once

#include <FLAC/stream_encoder.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "record/PathRules.h"
#include "record/RecordingWriter.h"

namespace qh {

class CFlacWriter : public IRecordingWriter {
public:
    static constexpr int kDefaultLevel = 5;
    static constexpr std::size_t kStreamBufferBytes = 64 * 1024;
    // Room left for tags after the header, as the flac tool leaves it, so a tagger can add them
    // without rewriting the file.
    static constexpr unsigned kPaddingBytes = 8192;

    // Allocates the encoder (std::bad_alloc when there is no memory for it).
    CFlacWriter();
    ~CFlacWriter() override;
    CFlacWriter(const CFlacWriter&) = delete;
    CFlacWriter& operator=(const CFlacWriter&) = delete;

    // The stream's format (16-bit samples always) and the frames of the largest block to come,
    // for the conversion buffer; applies from the next Open.
    void SetFormat(int nSampleRate, int nChannels, int nBlockFrames);
    // Compression level 0-8; anything else is the default.
    void SetLevel(int nLevel) { m_nLevel = NormaliseLevel(nLevel); }
    static int NormaliseLevel(int nLevel) {
        return nLevel >= 0 && nLevel <= 8 ? nLevel : kDefaultLevel;
    }

    bool Open(const char* path) override;
    bool WriteBlock(const RecordBlock& block) override;
    bool Close() override;

    bool IsOpen() const override { return m_pFile != nullptr; }
    // Frames handed to the encoder (after a failure: those the file's whole frames hold).
    std::uint64_t FramesWritten() const override { return m_nFrames; }
    const char* ErrorText() const override { return m_error.c_str(); }
    int OpenError() const override { return m_nOpenError; }
    const char* CurrentPath() const override { return m_szPath; }
    // Bytes of encoded sound per second of sound over what this file holds so far; 0 before
    // it holds a second. Any thread.
    double BytesPerSecond() const override;

protected:
    std::uint64_t FramesInFile() const override { return m_nFramesInFile; }
    bool PushData() override;
    // The header says "unknown length" until the end: whole frames decode without it.
    bool DescribeData(bool* pWrote) override {
        *pWrote = false;
        return true;
    }
    void SyncFailed(int err) override { Fail("Unable to write to", err); }

private:
    static FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*, const FLAC__byte* p,
                                                  size_t n, uint32_t samples, uint32_t, void* self);
    static FLAC__StreamEncoderSeekStatus OnSeek(const FLAC__StreamEncoder*, FLAC__uint64 at,
                                                void* self);
    static FLAC__StreamEncoderTellStatus OnTell(const FLAC__StreamEncoder*, FLAC__uint64* at,
                                                void* self);
    // The file failed with err (0: the encoder itself failed): it is cut to its last whole
    // frame and closed; the error text begins with what.
    void Fail(const char* what, int err);
    // Stops the encoder without letting it write anything more.
    void DropStream();
    // The end of the last whole frame at or before nSize bytes, and the frames up to it.
    void LastWholeFrame(std::uint64_t nSize, std::uint64_t* pBytes, std::uint64_t* pFrames) const;

    // Where a frame ends in the file, and the frames of the stream up to there.
    struct FrameEnd {
        std::uint64_t nBytes;
        std::uint64_t nFrames;
    };
    // The frame ends since the file last proved to hold everything written (PushData): a few
    // seconds' worth at most, so a small ring holds them; the proved point is kept apart.
    static constexpr std::size_t kFrameEnds = 1024;

    FLAC__StreamEncoder* m_pEncoder = nullptr;
    FLAC__StreamMetadata* m_pPadding = nullptr;
    std::vector<char> m_buffer;          // the stream buffer
    std::vector<FLAC__int32> m_samples;  // one block, widened for the encoder
    std::vector<FrameEnd> m_ends;        // the ring
    std::size_t m_nEndsFirst = 0, m_nEnds = 0;
    FrameEnd m_proved{0, 0};
    std::uint64_t m_nHeaderBytes = 0;  // the stream's beginning before the first frame
    FILE* File() const override { return m_pFile; }
    FILE* m_pFile = nullptr;
    bool m_bRegular = true;
    bool m_bRewriting = false;  // the encoder went back to write the header's final values
    bool m_bWriteFailed = false;
    int m_nWriteError = 0;
    int m_nSampleRate = 44100;
    int m_nChannels = 2;
    int m_nLevel = kDefaultLevel;
    int m_nOpenError = 0;
    std::uint64_t m_nFrames = 0;
    std::uint64_t m_nFramesInFile = 0;  // frames in the whole frames handed to the stream
    std::uint64_t m_nBytes = 0;         // bytes handed to the stream, at the stream's end
    std::uint64_t m_nUnflushed = 0;     // frames since the file was last made durable
    std::uint64_t m_nUnpushed = 0;      // frames since the stream buffer was last emptied
    std::atomic<std::uint64_t> m_nRateBytes{0}, m_nRateFrames{0};  // for BytesPerSecond
    char m_szPath[qh::paths::kPathBytes] = {};
    std::string m_error;
};

}  // namespace qh

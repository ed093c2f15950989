// What the recording session asks of an output writer, whatever its format: open a file,
// append each block, close it with a result, and tell the frames on disk and why it failed.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qh {

// One captured block as the session hands it over: nFrames interleaved frames of 16-bit
// samples, the DC offset already removed.
struct RecordBlock {
    const std::int16_t* psPcm;
    int nFrames;
};

class IRecordingWriter {
public:
    virtual ~IRecordingWriter() = default;

    // Starts a recording at path. False when it cannot be created; OpenError() is errno then.
    virtual bool Open(const char* path) = 0;
    // Appends one block. False when the recording can go on no longer: the writer is then
    // closed, its file ends with what reached the disk whole, FramesWritten() counts exactly
    // that and ErrorText() says why.
    virtual bool WriteBlock(const RecordBlock& block) = 0;
    // Finishes and closes the file. False when data was lost on the way (ErrorText() says why,
    // FramesWritten() counts what the file holds).
    virtual bool Close() = 0;

    virtual bool IsOpen() const = 0;
    virtual std::uint64_t FramesWritten() const = 0;
    virtual const char* ErrorText() const = 0;
    virtual int OpenError() const = 0;
    // The recording's end left its format unable to record again in this run (the MP3 bridge
    // without a fresh stream).
    virtual bool FormatLost() const { return false; }
};

}  // namespace qh

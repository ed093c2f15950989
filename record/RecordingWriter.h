// What the recording session asks of an output writer, whatever its format: open a file,
// append each block, make what it holds survive a power cut, close it with a result, and tell
// the frames on disk and why it failed.
#pragma once

#include <atomic>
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
    // After Close it starts afresh in a new file, as if new: a hands-free recording writes each
    // take's file with the one writer its format made at Record.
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
    // The file being written now (a recording may go on in more than one).
    virtual const char* CurrentPath() const = 0;
    // For a format whose size follows the sound: the bytes per second of sound its file has
    // grown by so far; 0 while it cannot say yet (or its rate is fixed). Any thread.
    virtual double BytesPerSecond() const { return 0.0; }

    // Makes what the recording holds so far survive a power cut, in the one order that leaves
    // every state a cut may leave readable: the data reaches the disk first, then the header
    // that describes it, each followed by a sync, so that a header on the disk never claims data
    // that is not there. The first time for a file, what it already begins with and its name
    // (its folder is synced) go first. Writer thread. False when the recording can go on no
    // longer, as WriteBlock.
    bool MakeDurable();
    // Frames to write between two MakeDurable calls: a little under a second, and on a disk
    // whose syncs take long (a USB stick) up to kMostDurableSeconds, so that syncing takes at
    // most a third of the writer's time.
    std::uint64_t DurableInterval(int nSampleRate) const;
    static constexpr double kMostDurableSeconds = 5.0;
    // The caller makes the file durable, through MakeDurableWhenDue at the end of each batch of
    // blocks it writes, instead of the writer at the block that makes it due: the recording
    // core's writer thread wakes once per batch and so syncs at most once per wake. Before the
    // first block.
    void LeaveDurableToCaller() { m_bCallerDurable = true; }
    // At the end of a batch of at most nBatchFrames frames: makes the file durable when the
    // next batch would otherwise leave more than DurableInterval of it not durable, and the
    // first time it holds frames (so its header describes them from the start). True when
    // nothing was due; false as MakeDurable.
    bool MakeDurableWhenDue(int nSampleRate, std::uint64_t nBatchFrames);
    // Frames of the recording that a power cut leaves, as the last MakeDurable made them. Any
    // thread.
    std::uint64_t DurableFrames() const { return m_nDurableFrames.load(std::memory_order_relaxed); }

protected:
    // The stream the file is written through, for the syncs (null while none is open).
    virtual FILE* File() const = 0;
    // A writer's own steps of MakeDurable, which runs them in its order. Each ends the file as a
    // failed write does (and returns false) when it cannot be done.
    // What the writer holds back reaches the system.
    virtual bool PushData() = 0;
    // The header (or tag) on the file describes exactly the data pushed; *pWrote tells whether
    // that took a write (a format whose stream needs no header while it grows has nothing to
    // do, and nothing to sync after it).
    virtual bool DescribeData(bool* pWrote) = 0;
    // A sync reported err: the file ends as after a write that failed.
    virtual void SyncFailed(int err) = 0;

    // For a writer's WriteBlock, at the block that makes the file due to be made durable:
    // MakeDurable, unless the caller does it at the end of its batch. A new file's first one
    // is never left: its beginning and name must be on the disk before any of its data is
    // handed to the system, or a cut could leave data pages without the header in front.
    bool ReachedDurablePoint() { return (m_bCallerDurable && m_bNameDurable) || MakeDurable(); }
    // For the writers: a new recording starts (nothing of it is durable yet), and a new file of
    // it was created (its name is not yet durable).
    void DurableRestart() { m_nDurableFrames.store(0, std::memory_order_relaxed); }
    void DurableNewFile() { m_bNameDurable = false; }
    // The syncs of MakeDurable, for a writer's close that orders its own steps: the file's data
    // (false after SyncFailed), and its name the first time.
    bool SyncFile();
    bool SyncName();
    // Everything up to FramesInFile() is on the disk and described there.
    void DurableReached() { m_nDurableFrames.store(FramesInFile(), std::memory_order_relaxed); }
    // Frames the file holds once what was handed to the system is on the disk: an encoder may
    // still hold some of FramesWritten() back for its next frame.
    virtual std::uint64_t FramesInFile() const { return FramesWritten(); }

private:
    std::atomic<std::uint64_t> m_nDurableFrames{0};
    double m_fSyncSeconds = 0.0;
    bool m_bNameDurable = false;
    bool m_bCallerDurable = false;
};

}  // namespace qh

// The recording core: the capture device, the block, block processing (peaks, DC offset),
// the output file and the start and stop of a recording, shared by the capture thread and the
// window. It tells its listener (IRecordingEvents) what happens. The recorder state (state/)
// adds the display's objects beside it; tests of the core use it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/BlockHistory.h"
#include "capture/TwoInputDriver.h"
#include "capture/WaveIn.h"
#include "platform/BlockedCall.h"
#include "record/BlockQueue.h"
#include "record/Mp3Encoder.h"
#include "record/RecordingCoreOptions.h"
#include "record/PathRules.h"
#include "record/RecordingEvents.h"
#include "record/RecordingFormats.h"
#include "record/TakeClock.h"
#include "record/TakePlan.h"
#include "record/TakeSettings.h"

namespace qh {

class CRecordingCore {
public:
    // pEvents: the listener (null: nobody listens); see RecordingEvents.h for its lifetime.
    explicit CRecordingCore(CWaveInDriver& driver, IRecordingEvents* pEvents = nullptr,
                            const SRecordingCoreOptions& options = {});
    ~CRecordingCore();
    CRecordingCore(const CRecordingCore&) = delete;
    CRecordingCore& operator=(const CRecordingCore&) = delete;

    // The core's part of the window's initialisation, in its order: the capture object, the
    // fixed format, the block, the defaults (m_szPath: pszDefaultPath, or empty when it
    // does not fit). Returns false when a block cannot be allocated.
    bool InitCore(const char* pszDefaultPath);
    // Start-up: finds the remembered input again by its lasting name and sets m_nDeviceId to
    // its place in the list as it is now. When it is gone, or the settings named it by a name
    // that could not be used (m_bDeviceNameRefused), chooses the default input (0), writes what
    // happened into note and returns false; note is "" otherwise. An input chosen by its place
    // alone (a file from before the name was kept) is remembered by its name from now on.
    bool FindRememberedInput(char* note, std::size_t cap);
    // Releases the blocks. Capture must be closed and the display stopped before.
    void FreeBlocks();

    // Elapsed time of nFrames at m_nSampleRate as "hh:mm:ss:mmm" (at least 13 bytes of text).
    void FormatDuration(std::int64_t nFrames, char* text, std::size_t cap) const;

    int m_nDeviceId = 0;
    // The driver's lasting name of the chosen input ("" for the default input, or a driver
    // without such names): the input is found by it again when the list's order changed.
    char m_szDeviceName[CWaveIn::kDeviceKeyBytes] = {};
    // The settings named an input by a name that does not fit m_szDeviceName (left empty),
    // until the user chooses an input.
    bool m_bDeviceNameRefused = false;
    // A second input recorded with the first ("" for none), by its lasting name, and how the
    // two are put together. Taken at the next PrepareCapture.
    char m_szSecondDeviceName[CWaveIn::kDeviceKeyBytes] = {};
    qh::TwoInputMode m_twoInputs = qh::TwoInputMode::Mix;
    // The list name of the second input opened last ("" when none): the one a message names.
    char m_szSecondOpenName[MAXPNAMELEN] = {};
    // Set when the second input chosen was not in the list at the last PrepareCapture.
    bool m_bSecondMissing = false;
    int m_nSampleRate = 44100;
    int m_nBitsPerSample = 16;
    int m_nBlockFrames = 2048;
    int m_nChannels = 2;
    float* m_pfBlock = nullptr;  // interleaved stereo, m_nBlockFrames frames
    std::atomic<BYTE> m_bRecording{0};
    // 64 bits: a 32-bit count would wrap after 13.5 hours of one recording.
    std::atomic<std::int64_t> m_nFramesWritten{0};
    // The running recording's length so far: every frame captured since Record (with those
    // from before it), whether written, still queued, or lost on the way and to be written as
    // silence. The duration shows it, so that a stalled disk does not stop the clock. While no
    // recording runs kNotRecording is set in it too (the rest still counts the last one's
    // frames): one read tells the display both whether a recording runs and how long it is, and
    // a block counted late by a capture thread that saw the recording before its end cannot
    // clear the mark.
    static constexpr std::int64_t kNotRecording = INT64_MIN;
    std::atomic<std::int64_t> m_nFramesCaptured{kNotRecording};
    std::unique_ptr<CWaveIn> m_pWaveIn;
    std::atomic<float> m_fPeak[2] = {{0.0f}, {0.0f}};
    std::atomic<float> m_fDcOffset[2] = {{0.0f}, {0.0f}};
    char m_szPath[1024] = {};
    // The format the next recording is written in (a row of kRecordingFormats).
    std::atomic<const SRecordingFormat*> m_pFormat{&DefaultRecordingFormat()};
    int m_nMp3Bitrate = 128;
    int m_nFlacLevel = kDefaultFlacLevel;
    std::atomic<BYTE> m_bPeaksRead{1};
    std::atomic<BYTE> m_bCalibrateDc{0};

    // The processed blocks with their own peaks, paced for the display (which never reads
    // m_pfBlock while the capture thread rewrites it).
    qh::CBlockHistory m_blockHistory;

    // ---- Recording core: block processing, the output file, start and stop ----
    // The window: PrepareCapture before every Open of m_pWaveIn; Record calls StartRecording
    // with the edit's text and updates its controls on Started; Stop calls StopRecording; its
    // OnRecordingStopped hands the text to the UI thread and shows the stopped state.
    CMp3Encoder m_encoder;
    // Data bytes a file may hold before the recording continues in the next one, for the formats
    // that split into takes (0: as many as the format allows). Applies from the next Record.
    std::uint64_t m_nTakeDataBytes = 0;
    // Held around each block's write (writer thread) and around start and stop: a stop never
    // finishes or closes a file in the middle of a block, and m_nFramesWritten counts exactly
    // what was written. The capture thread never takes it.
    std::mutex m_recordMutex;

    // Seconds of processed sound kept while not recording and written first on Record (one of
    // qh::prerecord::kChoices). Set on the UI thread; takes effect at the next PrepareCapture,
    // which is also when the queue is sized for it.
    int m_nPreRecordSeconds = 0;
    // Recording without a hand on Record: start on sound, at a clock time, stop after, a new
    // file every so many minutes. Set on the UI thread; taken at the next Record.
    qh::takes::STakeSettings m_takeSettings;
    // The writer queue's depth the program records with (SRecordingCoreOptions).
    static constexpr int kQueueSeconds = SRecordingCoreOptions{}.nQueueSeconds;
    // Frames of the running (or last) recording that were captured before Record.
    std::int64_t PreRecordedFrames() const { return m_nPreRecorded.load(); }
    // Frames lost since the device was opened: the device's overruns and the blocks that found
    // the writer's queue full while recording.
    std::uint64_t LostFrames() const;
    // Bytes held for the blocks on their way to the disk.
    std::size_t QueueBytes() const { return m_queue.Bytes(); }
    // The part of it that has ever held a block: at most what is resident.
    std::size_t QueueBytesTouched() const {
        return m_queue.SlotsEverUsed() * static_cast<std::size_t>(m_nBlockFrames) *
               static_cast<std::size_t>(m_nChannels) * sizeof(std::int16_t);
    }
    // Seconds of sound still fitting on the file system the running recording goes to, at its
    // format's rate (SRecordingFormat::SecondsLeft). Negative when not recording or the system
    // cannot say. UI thread.
    double SecondsLeftOnDisk() const;

    // The block callback (capture thread) and the device-loss callback (driver thread).
    static void ProcessBlock(void* pUser, int* pFrames);
    static void DeviceLost(void* pUser);
    // One of two inputs went away; the other goes on (driver thread).
    static void InputLost(void* pUser, int which);
    // Gives m_pWaveIn both callbacks and the block format; call before every Open. Closes the
    // device first if it is still open (after a loss, for example).
    void PrepareCapture();

    enum class StartResult {
        Started,
        Declined,
        OpenFailed,
        PathTooLong,
        NoFileName,
        FormatUnavailable
    };
    // Starts a recording to the path the user typed: the format's extension is applied (kept in
    // m_szPath even when the start goes no further), the listener's AskOverwrite decides about
    // an existing file, its ShowMessage tells about a file that cannot be created, a path without a
    // file name, or a format that can no longer be offered (m_pFormat is then the default, nothing
    // starts). Does nothing (and returns Started) while a recording runs. UI thread.
    StartResult StartRecording(const char* pszEditPath);
    // Finishes and closes the running recording and resets m_nFramesWritten. Returns the frames
    // the finished recording holds, or -1 when no recording ran. Waits for the disk as long as
    // it takes. UI thread.
    std::int64_t StopRecording();
    enum class StopResult { NotRecording, Finished, Finishing };
    // Stop for a window that must not freeze on a stalled disk: waits for the writer at most
    // nWaitMs (negative: as long as it takes). Finished: nFrames holds what the finished file
    // holds and any message was shown, as StopRecording does. Finishing: the writer still has
    // blocks to write; it finishes them and the file by itself and then calls OnStopFinished.
    // Until then Finishing() is true, and a new recording or a new device waits for it. UI
    // thread.
    StopResult StopRecordingWithin(int nWaitMs, std::int64_t& nFrames);
    // A stopped recording's last blocks and file are still being finished by the writer.
    bool Finishing() const { return m_nStopState.load() == kStopHandedOver; }
    // Seconds of sound the writer still has to write (while recording or finishing).
    double SecondsQueued() const;
    // Seconds of sound the writer lets gather before it writes them: a queue up to this long
    // (and a capture period more) is a disk that keeps up.
    double WriterBatchSeconds() const;
    // Seconds of the running recording's sound that a power cut now would lose: what is queued
    // for the writer and what it wrote since it last made the file durable. Above
    // kUnsafeSeconds the disk keeps up with neither (its syncs take too long, or it stalls), and
    // the status says so. Any thread; 0 when not recording.
    double SecondsNotDurable() const;
    static constexpr double kUnsafeSeconds = IRecordingWriter::kMostDurableSeconds;
    // Returns once a finish handed to the writer is done (the window closing). UI thread.
    void WaitForFinish() { JoinWriter(); }
    // The window gives up waiting for a finish handed to the writer: the writer writes no more
    // blocks, finishes the file with what it holds (the header true to it) and reports as for
    // any finish, its message saying how much was not written. A write blocked in the system
    // is cut short (InterruptWriter, again and again until the writer has ended); one that
    // stays blocked (a disk's driver) keeps the writer until the disk answers. UI thread.
    void AbandonFinish();
    bool InterruptWriter();
    // True while the writer thread runs (a finish included).
    bool WriterRunning() const { return m_bWriterRunning.load(); }

    // Sound lost on the way to the file (a queue the stalled disk let fill up, the input's own
    // losses such as a source the server suspended) is written as silence of the same length
    // where it was lost, so that the file keeps the time recorded. The fills of the last
    // recording, told once it is finished (UI thread, after the stop or its report):
    // "" when there were none, else the sentence saying how much and where.
    const std::string& FillText() const { return m_strFillText; }
    const std::string& FillStatus() const { return m_strFillStatus; }  // its short form
    // Frames of silence written into the running (or last) recording.
    std::uint64_t FilledFrames() const { return m_nFilledFrames.load(); }
    // True while a capture device is open and has not been lost: only then is there something
    // to record.
    bool InputOpen() const;
    // Set when the end of an MP3 recording left the bridge without a fresh stream: MP3 is gone
    // for this run, and m_pFormat went back to the default with the user told.
    std::atomic<BYTE> m_bMp3Lost{0};

    // The listener, before the first InitCore (null: nobody listens). Not while capture is
    // open or the writer runs.
    void SetEvents(IRecordingEvents* pEvents);

    // ---- Hands-free takes (TakeRecording.cpp) ----
    // With m_takeSettings asking for it (start on sound or at a time, stop after, new file
    // every), Record starts a hands-free recording: m_bRecording is set for all of it, and the
    // files are its takes. Armed (waiting for sound or the time), no file is open and the
    // writer sleeps; the capture thread finds each take's start and end, and the writer cuts
    // the queued blocks there. Stop finishes a take in progress.
    // The clock the takes go by: the system's unless given another. Not while recording.
    void UseTakeClock(const qh::takes::ITakeClock& clock) { m_pTakeClock = &clock; }
    bool HandsFree() const { return m_bTakes.load() == 1; }
    // A hands-free recording waits for its next take (no file open).
    bool Armed() const {
        return m_bRecording.load() == 1 && m_bTakes.load() == 1 && m_bArming.load() &&
               !m_bTakeOpen.load();
    }
    // The running (or last) take's number, 1 for the first of the recording.
    int TakeNumber() const { return m_nTake.load(); }
    // The files the last hands-free recording wrote ("a, b"), once it has ended (while it runs
    // this waits for the writer's block: the window has each file from OnTakeStarted).
    std::string TakeFiles() const;

    static constexpr std::size_t kPathBytes = qh::paths::kPathBytes;

    const CWaveInDriver& Driver() const { return m_driver; }

protected:
    CWaveInDriver& m_driver;
    // The driver as the capture object sees it: m_driver, with the second input when chosen.
    qh::CTwoInputDriver m_inputs{m_driver};

private:
    const int m_nQueueSeconds;
    const std::uint64_t m_nWriterBatchBlocks;
    // Never null: a listener that ignores everything stands in for none. Atomic because the
    // destructor detaches it while a driver thread may still be reading it.
    std::atomic<IRecordingEvents*> m_pEvents;
    IRecordingEvents& Events() const { return *m_pEvents.load(std::memory_order_acquire); }
    // Ends the running recording's flag and marks its length (kNotRecording), for whoever ends
    // it first (a stop, a failed write, a lost device); false when it had already ended.
    bool EndRecordingFlag();

    // Writer thread, under m_recordMutex: hands the queue's block at index to the writer. False
    // when the recording had to end; reason then says why when nobody else will (a stop that
    // waits for the writer tells it itself).
    bool WriteBlock(std::uint64_t index, std::string& reason);
    // Under m_recordMutex: nFrames frames to the writer, with WriteBlock's result.
    bool WritePcm(const std::int16_t* psPcm, int nFrames, std::string& reason);
    // Under m_recordMutex, after the writer failed and closed its file: the recording ends as a
    // failed write ends it (WriteBlock's false and reason).
    bool WriterFailed(std::string& reason);
    // Under m_recordMutex: nFrames of silence where sound was lost, noted for FillText.
    bool WriteSilence(std::uint64_t nFrames, std::string& reason);
    // The writer thread (WriterThread.cpp).
    void StartWriterThread();
    void RequestWriterStop();
    void JoinWriter();
    void WriterLoop();
    // The end of either writer loop: what a given-up finish left out, the report of a failed
    // write, the queue back to the capture thread and the file finished for a Stop.
    void EndWriterLoop(std::uint64_t next, const std::string& reason);
    // Writer thread, after a wait that brought no block: what is written becomes durable.
    void DurableWhileIdle();
    // Writer thread: whether the blocks written since the last durable point end a batch, with
    // next the block to write and offered whether this wake made a durable point already.
    bool BatchEnds(std::uint64_t batch, std::uint64_t next, bool offered) const;
    // Writer thread, at the end of a batch of blocks written: the file is made durable when due
    // (IRecordingWriter::MakeDurableWhenDue). False as WriteBlock.
    bool DurableAfterBatch(std::string& reason);
    // Writer thread, after a write or sync failed with no reason of its own (a stop or a device
    // loss ended the recording first): waits for that end's stop mark.
    void WaitForStopMarkAfterFailure(const std::string& reason);
    // How long the writer waits for a batch before it takes what has come.
    int WriterWaitMs() const;
    // Gives the capture driver the second input as the list has it now.
    void ChooseSecondInput();
    // Sizes the queue for the chosen seconds; capture closed, no recording.
    void SizeQueue();
    // Under m_recordMutex: finishes and closes the file(s) of the recording. False when data
    // was lost on the way; reason then says why.
    bool FinishFile(std::string& reason);
    // Under m_recordMutex, after the writer finished: when its format can no longer be offered
    // (the bridge lost its stream), the default format is chosen and text gets the sentence
    // that says so. True when that happened.
    bool NoteMp3Lost(std::string& text);
    // Writer thread, once a Stop's blocks are written: finishes the file as the Stop would.
    void FinishForStop();

    // Who finishes the file of a recording that a Stop ended: the Stop itself once the writer is
    // done (waiting), the writer when the Stop stopped waiting (handed over). The writer moves
    // either to done; the exchange decides which side tells the user.
    static constexpr int kStopNone = 0;
    static constexpr int kStopWaiting = 1;
    static constexpr int kStopHandedOver = 2;
    static constexpr int kStopDone = 3;
    std::atomic<int> m_nStopState{kStopNone};
    // The finished file's frames and message, set by the writer before it reports done.
    std::int64_t m_nStopFrames = 0;
    std::string m_strStopText;

    IRecordingWriter* m_pWriter = nullptr;  // the running recording's writer, under m_recordMutex
    // The last recording's writer, made by its format's row at Record and kept until the next.
    std::unique_ptr<IRecordingWriter> m_pLastWriter;
    // The running (or last) recording's format.
    const SRecordingFormat* m_pRecordingFormat = &DefaultRecordingFormat();
    CBlockQueue m_queue;
    std::thread m_writerThread;
    std::atomic<bool> m_bWriterRunning{false};  // until its last word, the stop message, is out
    std::mutex m_joinMutex;  // Stop and a device loss may both end the writer
    // Queue index the writer drains to once a recording ends; no end while it runs.
    std::atomic<std::uint64_t> m_nStopAt{~std::uint64_t{0}};
    std::atomic<std::size_t> m_nKeepBlocks{0};  // blocks kept before Record, read by capture
    std::atomic<std::uint64_t> m_nQueueLost{0};
    std::atomic<std::int64_t> m_nPreRecorded{0};
    std::size_t m_nQueuedSlots = 0;  // what the queue was last sized for
    // A write that failed while a stop waited for the writer: the stop's message.
    std::string m_strDrainError;
    std::atomic<BYTE> m_bInputLost{0};  // the open device was lost; cleared by PrepareCapture
    // Capture thread's: frames lost since the last block that reached the queue, and the
    // device's own loss count as last seen; both reset by StartRecording before the flag.
    std::atomic<std::uint64_t> m_nGapPending{0};
    std::atomic<std::uint64_t> m_nDeviceLostSeen{0};
    // The device's losses since the mark, moving the mark (capture thread, and a stop).
    std::uint64_t TakeDeviceLosses();
    // One block of silence, made with the queue.
    std::vector<std::int16_t> m_silence;
    // The fills of the running recording (under m_recordMutex): the first few with their place
    // in the file, and how many and how much in all.
    struct SFill {
        std::int64_t nAt;
        std::uint64_t nFrames;
    };
    static constexpr int kFillsTold = 3;
    SFill m_fills[kFillsTold] = {};
    int m_nFills = 0;
    std::atomic<std::uint64_t> m_nFilledFrames{0};
    std::string m_strFillText;  // built by the writer as it finishes a stopped recording
    std::string m_strFillStatus;
    void BuildFillText();       // under m_recordMutex
    std::atomic<bool> m_bAbandon{false};
    std::uint64_t m_nAbandonedFrames = 0;  // writer's: queued frames a given-up finish dropped
    qh::platform::CBlockedCall m_writerCall;
    // The running recording's path, under m_recordMutex: m_szPath may change meanwhile ("Set").
    char m_szRecordingPath[kPathBytes] = {};

    // ---- Hands-free takes ----
    // Capture thread, in ProcessBlock: the block's cuts, before it is published (pcm null when
    // the block was lost: only the place moves on).
    // fPeak: the block's largest magnitude (its peaks), which spares looking at a quiet block's
    // samples.
    void TakesFeed(const std::int16_t* psPcm, int nFrames, std::int64_t nFirst, float fPeak);
    // Capture thread, after the block is published: a take that started hands the queue to
    // the writer.
    void TakesHandOff();
    // The writer thread of a hands-free recording.
    void TakesWriterLoop();
    enum class ETakeBlock { Done, TakeEnded, Stopped, Failed };
    // Writer thread, under m_recordMutex: the block at index from frame *pPos on.
    ETakeBlock WriteTakeBlock(std::uint64_t index, std::int64_t* pPos, std::string& reason);
    // Under m_recordMutex: a take's file opens for the cut (its name unattended unless it is
    // the first by hand), or the running one closes.
    bool OpenTakeFile(const qh::takes::STakeCut& cut, std::int64_t nWallMs, std::string& reason);
    // bTakeEnds: false for a new file of the same take.
    bool CloseTakeFile(bool bFinal, std::string& reason, bool bTakeEnds = true);
    // The take events of one block, told once the writer has let go of m_recordMutex (the
    // listener gets no event with a lock of the core's held).
    enum class ETakeEvent : std::uint8_t { Started, NewFile, Ended };
    struct STakeEvent {
        ETakeEvent kind;
        int nTake;
        qh::takes::ECause cause;
        std::int64_t nLateByMs;
        std::int64_t nFrames;
        bool bFinal;
        char szPath[kPathBytes];
    };
    static constexpr int kTakeEventsPerBlock = 2 * qh::takes::CTakePlan::kMaxCutsPerBlock;
    STakeEvent m_takeEvents[kTakeEventsPerBlock] = {};
    int m_nTakeEvents = 0;  // writer's, under m_recordMutex until told
    void NoteTakeEvent(ETakeEvent kind, bool bFinal = false, qh::takes::ECause cause = {},
                       std::int64_t nLateByMs = 0);
    void TellTakeEvents();  // writer thread, no lock held
    // A take's file could not be opened or finished: the recording ends (false).
    bool TakeFailed(std::string& reason);
    struct SQueuedCut {
        qh::takes::STakeCut cut;
        std::int64_t nWallMs;    // the wall clock at the file's start (for its name)
        std::int64_t nLateByMs;  // a start time found passed
    };
    // Room for every cut the queue's blocks can hold (a take lasts at least the 1 s release).
    static constexpr std::size_t kCutRing = 256;
    SQueuedCut m_cutRing[kCutRing] = {};
    std::atomic<std::uint64_t> m_nCutHead{0};  // capture thread's
    std::atomic<std::uint64_t> m_nCutTail{0};  // writer thread's
    qh::takes::CTakePlan m_plan;                   // capture thread's
    qh::takes::CTakePlan::SConfig m_takeConfig;    // set before m_bRecording, read by capture
    const qh::takes::ITakeClock* m_pTakeClock = &qh::takes::SystemTakeClock();
    std::atomic<BYTE> m_bTakes{0};
    std::atomic<std::uint32_t> m_nTakesSession{0};  // each hands-free Record counts one
    std::uint32_t m_nTakesSessionSeen = 0;          // capture thread's: the one it armed for
    std::int64_t m_nStreamFrames = 0;               // capture thread's: frames queued so far
    bool m_bStartedInBlock = false;                 // capture thread's
    // Who holds the queue's consumer side during a hands-free recording: the writer while a
    // take runs (or one is due), the capture thread between takes. Changed under the lock.
    std::mutex m_takeHandOff;
    std::atomic<bool> m_bWriterHasTail{false};
    std::atomic<bool> m_bTakeOpen{false};
    std::atomic<bool> m_bArming{false};  // its takes start on sound or by the clock
    std::atomic<int> m_nTake{0};
    bool m_bFirstByHand = false;  // the first take's name was asked for at Record
    int m_nNextNumber = 1;        // writer's: the next number for the base name
    char m_szTakeBase[kPathBytes] = {};  // writer's: the base the numbers count for
    char m_szTakePath[kPathBytes] = {};  // under m_recordMutex
    std::string m_strTakeFiles;          // under m_recordMutex
};

}  // namespace qh

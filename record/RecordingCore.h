// The recording core: the capture device, the two blocks, block processing (peaks, DC offset),
// the output file and the start and stop of a recording, shared by the capture thread and the
// window. The recorder state (state/) adds the display's objects on top; tests of the core use
// it directly.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/BlockHistory.h"
#include "capture/WaveIn.h"
#include "record/Mp3Encoder.h"
#include "record/WavWriter.h"

class CRecordingCore {
public:
    explicit CRecordingCore(CWaveInDriver& driver);
    virtual ~CRecordingCore();
    CRecordingCore(const CRecordingCore&) = delete;
    CRecordingCore& operator=(const CRecordingCore&) = delete;

    // The core's part of the window's initialisation, in its order: the capture object, the
    // fixed format, the two blocks, the defaults (m_szPath: pszDefaultPath, or empty when it
    // does not fit). Returns false when a block cannot be allocated.
    bool InitCore(const char* pszDefaultPath);
    // Releases the blocks. Capture must be closed and the display stopped before.
    void FreeBlocks();

    // Elapsed time of nFrames at m_nSampleRate as "hh:mm:ss:mmm" (at least 13 bytes of text).
    void FormatDuration(std::int64_t nFrames, char* text, std::size_t cap) const;

    int m_nDeviceId = 0;
    int m_nSampleRate = 44100;
    int m_nBitsPerSample = 16;
    int m_nBlockFrames = 2048;
    int m_nChannels = 2;
    float* m_pfBlock = nullptr;  // interleaved stereo, m_nBlockFrames frames
    short* m_psPcm = nullptr;    // 16-bit conversion of one block
    std::atomic<BYTE> m_bRecording{0};
    FILE* m_pFile = nullptr;  // published before m_bRecording is set
    // 64 bits: a 32-bit count would wrap after 13.5 hours of one recording.
    std::atomic<std::int64_t> m_nFramesWritten{0};
    std::unique_ptr<CWaveIn> m_pWaveIn;
    std::atomic<float> m_fPeak[2] = {{0.0f}, {0.0f}};
    std::atomic<float> m_fDcOffset[2] = {{0.0f}, {0.0f}};
    char m_szPath[1024] = {};
    std::atomic<BYTE> m_bMp3{0};
    int m_nMp3Bitrate = 128;
    std::atomic<BYTE> m_bPeaksRead{1};
    std::atomic<BYTE> m_bCalibrateDc{0};

    // The processed blocks with their own peaks, paced for the display (which never reads
    // m_pfBlock while the capture thread rewrites it).
    CBlockHistory m_blockHistory;

    // ---- Recording core: block processing, the output file, start and stop ----
    // The window: PrepareCapture before every Open of m_pWaveIn; Record calls StartRecording
    // with the edit's text and updates its controls on Started; Stop calls StopRecording; an
    // OnRecordingStopped override hands its text to the UI thread and shows the stopped state.
    CMp3Encoder m_encoder;
    CWavWriter m_wavWriter;  // the WAV file(s) of the running recording
    // Held around each block's write and around start and stop: a stop never finishes or
    // closes a file in the middle of a block, and m_nFramesWritten counts exactly what was
    // written.
    std::mutex m_recordMutex;

    // The block callback (capture thread) and the device-loss callback (driver thread).
    static void ProcessBlock(void* pUser, int* pFrames);
    static void DeviceLost(void* pUser);
    // Gives m_pWaveIn both callbacks and the block format; call before every Open. Closes the
    // device first if it is still open (after a loss, for example).
    void PrepareCapture();

    enum class StartResult { Started, Declined, OpenFailed, PathTooLong };
    // Starts a recording to the path the user typed: the format's extension is applied (kept in
    // m_szPath even when the start goes no further), AskOverwrite decides about an existing
    // file, ShowMessage tells about a file that cannot be created. Does nothing (and returns
    // Started) while a recording runs. UI thread.
    StartResult StartRecording(const char* pszEditPath);
    // Finishes and closes the running recording and resets m_nFramesWritten. Returns the frames
    // the finished recording holds, or -1 when no recording ran. UI thread.
    std::int64_t StopRecording();
    // Replaces the extension of the file name in path with ext, or appends it. False (path
    // unchanged) when the result would not fit in cap bytes.
    static bool SetExtension(char* path, const char* ext, std::size_t cap = kPathBytes);

    // Hooks for the window. UI thread: the overwrite question (default: No) and a message.
    virtual bool AskOverwrite(const char* pszPath);
    virtual void ShowMessage(const char* pszText);
    // The recording ended by itself (a write failed, the capture device was lost); its file is
    // finished and closed and m_nFramesWritten holds the frames it kept. Called on the capture
    // thread, no lock held; pszText lives only for the call.
    virtual void OnRecordingStopped(const char* pszText);
    // The capture device was lost (after any recording was ended). Driver thread.
    virtual void OnCaptureLost();

    static constexpr std::size_t kPathBytes = 1024;

protected:
    CWaveInDriver& m_driver;

private:
    // Under m_recordMutex; converted: m_psPcm already holds the block. False when the
    // recording had to end; reason then says why.
    bool WriteBlock(int nFrames, bool converted, char* reason, std::size_t cap);
    // Under m_recordMutex: finishes and closes the file(s) of the recording. False when data
    // was lost on the way; reason then says why.
    bool FinishFile(char* reason, std::size_t cap);

    std::vector<char> m_mp3StreamBuffer;      // acquired at the first MP3 recording
    std::uint64_t m_nUnflushedMp3Frames = 0;  // under m_recordMutex
    bool m_bFileIsMp3 = false;  // the format of the running recording, under m_recordMutex
    // The running recording's path, under m_recordMutex: m_szPath may change meanwhile ("Set").
    char m_szRecordingPath[kPathBytes] = {};
};

// The recorder's shared state: everything the capture thread, the display thread and the window
// share, without any toolkit. The main window derives from it; tests use it directly.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>

#include "capture/WaveIn.h"
#include "display/DrawTypes.h"
#include "display/PeakMeter.h"
#include "display/Raster.h"
#include "display/SpectrumAnalyzer.h"
#include "record/BlockSnapshot.h"

class CRecorderState {
public:
    explicit CRecorderState(CWaveInDriver& driver);
    virtual ~CRecorderState();
    CRecorderState(const CRecorderState&) = delete;
    CRecorderState& operator=(const CRecorderState&) = delete;

    // The state's part of the window's initialisation, in its order: the capture object, the
    // fixed format, the two blocks, the defaults. Returns false when a block cannot be allocated.
    bool InitState();
    // Releases the blocks. Capture must be closed and the display stopped before.
    void FreeBlocks();

    // Elapsed time of nFrames at m_nSampleRate as "hh:mm:ss:mmm" (at least 13 bytes of text).
    void FormatDuration(int nFrames, char* text, std::size_t cap) const;

    int m_nDeviceId = 0;
    int m_nSampleRate = 44100;
    int m_nBitsPerSample = 16;
    int m_nBlockFrames = 2048;
    int m_nChannels = 2;
    float* m_pfBlock = nullptr;  // interleaved stereo, m_nBlockFrames frames
    short* m_psPcm = nullptr;    // 16-bit conversion of one block
    std::atomic<BYTE> m_bRecording{0};
    FILE* m_pFile = nullptr;  // published before m_bRecording is set
    std::atomic<int> m_nFramesWritten{0};
    std::unique_ptr<CWaveIn> m_pWaveIn;
    int m_nSpectrumHeight = 100;
    std::atomic<float> m_fPeak[2] = {{0.0f}, {0.0f}};
    std::atomic<float> m_fDcOffset[2] = {{0.0f}, {0.0f}};
    char m_szPath[1024] = {};
    std::atomic<BYTE> m_bMp3{0};
    int m_nMp3Bitrate = 128;
    std::atomic<BYTE> m_bPeaksRead{1};
    std::atomic<BYTE> m_bCalibrateDc{0};
    std::atomic<BYTE> m_bBlinkOn{0};
    std::atomic<int> m_nBlinkMs{0};

    // The latest processed block for the spectrum view (the display never reads m_pfBlock while
    // the capture thread rewrites it).
    CBlockSnapshot m_blockSnapshot;

    // Display: the analyser, the meter and the spectrum view's drawing objects. Set up by
    // InitState on the UI thread, then used only by the display thread (the meter's clip latches
    // excepted, which the UI clears).
    CSpectrumAnalyzer m_spectrum;
    CPeakMeter m_meter;
    std::unique_ptr<CRaster> m_pSpectrumBitmap;  // made by the display thread on its first frame
    CBrush m_brBackground;
    std::unique_ptr<CPen> m_pSpectrumPen;

protected:
    CWaveInDriver& m_driver;
};

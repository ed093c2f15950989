#include "record/RecorderState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "settings/UserFolders.h"

namespace {
constexpr int kBlockBytes = 16384;  // 2048 stereo float frames
}  // namespace

CRecorderState::CRecorderState(CWaveInDriver& driver) : m_driver(driver) {}

CRecorderState::~CRecorderState() {
    // The capture device calls back into this object: stop it before anything goes away.
    if (m_pWaveIn) {
        m_pWaveIn->Stop();
        m_pWaveIn->Close();
    }
    // A recording still running is finished, never left with sizes of 0.
    StopRecording();
    FreeBlocks();
}

bool CRecorderState::InitState() {
    m_pWaveIn = std::make_unique<CWaveIn>(m_driver);

    m_nChannels = 2;
    m_nDeviceId = 0;
    m_nSampleRate = 44100;
    m_nBlockFrames = 2048;
    m_nBitsPerSample = 16;
    m_bRecording = 0;
    m_pFile = nullptr;
    m_nFramesWritten = 0;

    FreeBlocks();
    m_pfBlock = static_cast<float*>(std::calloc(kBlockBytes, 1));
    m_psPcm = static_cast<short*>(
        std::calloc(static_cast<std::size_t>(m_nBlockFrames * m_nChannels), sizeof(short)));
    if (m_pfBlock == nullptr || m_psPcm == nullptr) {
        FreeBlocks();
        return false;
    }
    m_nSpectrumHeight = 100;
    m_fPeak[0] = 0.0f;
    m_fPeak[1] = 0.0f;

    // Display: analyser, spectrum drawing objects, meter.
    m_spectrum.Resize(512, 4);  // Hann; an empty analyser just draws no spectrum
    // The display looks at a block's first frames only (the transform's length; the meter gets
    // each block's peaks beside it), so the history copies only those: a quarter of a block,
    // twice for every block, on the capture and on the display thread.
    const int nShownFrames = std::min(m_nBlockFrames, std::max(m_spectrum.GetSize(), 1));
    if (!m_blockHistory.Resize(nShownFrames, m_nChannels, m_nSampleRate)) {
        FreeBlocks();
        return false;
    }
    m_pSpectrumBitmap.reset();
    m_brBackground.CreateSolidBrush(RGB(0, 0, 0));
    m_pSpectrumPen.reset(new (std::nothrow) CPen(PS_SOLID, 1, RGB(255, 255, 255)));
    m_meter.m_pfLevel = m_fPeak;
    m_meter.m_pbPeaksRead = &m_bPeaksRead;

    const std::string defaultPath = DefaultRecordingPath();  // always fits m_szPath
    std::memcpy(m_szPath, defaultPath.c_str(), defaultPath.size() + 1);

    m_bPeaksRead = 1;
    m_bCalibrateDc = 0;
    m_fDcOffset[0] = 0.0f;
    m_fDcOffset[1] = 0.0f;
    m_nMp3Bitrate = 128;
    return true;
}

void CRecorderState::FreeBlocks() {
    std::free(m_pfBlock);
    m_pfBlock = nullptr;
    std::free(m_psPcm);
    m_psPcm = nullptr;
}

void CRecorderState::FormatDuration(std::int64_t nFrames, char* text, std::size_t cap) const {
    double t = static_cast<double>(nFrames) / m_nSampleRate;
    const int hours = static_cast<int>(t * (1.0 / 3600.0));
    t -= hours * 3600.0;
    const int minutes = static_cast<int>(t * (1.0 / 60.0));
    t -= minutes * 60.0;
    const int seconds = static_cast<int>(t);
    const int millis = static_cast<int>((t - seconds) * 1000.0);
    std::snprintf(text, cap, "%2.2d:%2.2d:%2.2d:%3.3d", hours, minutes, seconds, millis);
}

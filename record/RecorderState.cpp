#include "record/RecorderState.h"

#include <cstdlib>
#include <cstring>

namespace {
constexpr int kBlockBytes = 16384;  // 2048 stereo float frames
constexpr char kDefaultPath[] = "Song001.wav";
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
    m_blockSnapshot.Resize(m_nBlockFrames * m_nChannels);

    m_nSpectrumHeight = 100;
    m_fPeak[0] = 0.0f;
    m_fPeak[1] = 0.0f;

    std::memcpy(m_szPath, kDefaultPath, sizeof(kDefaultPath));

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

void CRecorderState::FormatDuration(int nFrames, char* text, std::size_t cap) const {
    double t = static_cast<double>(nFrames) / m_nSampleRate;
    const int hours = static_cast<int>(t * (1.0 / 3600.0));
    t -= hours * 3600.0;
    const int minutes = static_cast<int>(t * (1.0 / 60.0));
    t -= minutes * 60.0;
    const int seconds = static_cast<int>(t);
    const int millis = static_cast<int>((t - seconds) * 1000.0);
    std::snprintf(text, cap, "%2.2d:%2.2d:%2.2d:%3.3d", hours, minutes, seconds, millis);
}

#include "record/RecordingCore.h"

#include <cstdlib>
#include <cstring>

#include "capture/FrameDuration.h"

namespace qh {

namespace {
constexpr int kBlockBytes = 16384;  // 2048 stereo float frames

IRecordingEvents& NoListener() {
    static struct : IRecordingEvents {
    } none;
    return none;
}
}  // namespace

CRecordingCore::CRecordingCore(CWaveInDriver& driver, IRecordingEvents* pEvents)
    : m_driver(driver), m_pEvents(pEvents != nullptr ? pEvents : &NoListener()) {}

void CRecordingCore::SetEvents(IRecordingEvents* pEvents) {
    m_pEvents.store(pEvents != nullptr ? pEvents : &NoListener(), std::memory_order_release);
}

CRecordingCore::~CRecordingCore() {
    // The listener is often the object this core is part of, already half gone: what the
    // shutdown below would tell (a loss, the stop's message) goes nowhere.
    SetEvents(nullptr);
    // The capture device calls back into this object: stop it before anything goes away.
    if (m_pWaveIn) {
        m_pWaveIn->Stop();
        m_pWaveIn->Close();
    }
    // A recording still running is finished, never left with sizes of 0.
    StopRecording();
    FreeBlocks();
}

bool CRecordingCore::InitCore(const char* pszDefaultPath) {
    m_pWaveIn = std::make_unique<CWaveIn>(m_inputs);

    m_nChannels = 2;
    m_nDeviceId = 0;
    m_nSampleRate = 44100;
    m_nBlockFrames = 2048;
    m_nBitsPerSample = 16;
    m_bRecording = 0;
    m_nFramesWritten = 0;

    FreeBlocks();
    m_pfBlock = static_cast<float*>(std::calloc(kBlockBytes, 1));
    if (m_pfBlock == nullptr)
        return false;
    m_fPeak[0] = 0.0f;
    m_fPeak[1] = 0.0f;

    const std::size_t pathLen = pszDefaultPath != nullptr ? std::strlen(pszDefaultPath) : 0;
    if (pathLen < sizeof(m_szPath))
        std::memcpy(m_szPath, pszDefaultPath != nullptr ? pszDefaultPath : "", pathLen + 1);
    else
        m_szPath[0] = '\0';

    m_bPeaksRead = 1;
    m_bCalibrateDc = 0;
    m_fDcOffset[0] = 0.0f;
    m_fDcOffset[1] = 0.0f;
    m_nMp3Bitrate = 128;
    SizeQueue();
    return true;
}

void CRecordingCore::FreeBlocks() {
    JoinWriter();  // no writer may outlive the buffers
    std::free(m_pfBlock);
    m_pfBlock = nullptr;
}

void CRecordingCore::FormatDuration(std::int64_t nFrames, char* text, std::size_t cap) const {
    FormatFrameDuration(nFrames, m_nSampleRate, text, cap);
}

}  // namespace qh

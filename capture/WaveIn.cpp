/*
 * Drives one capture device from format choice to delivered float blocks. SetFormat fixes the
 * block length and sample layout that Open uses to size and queue its buffers, so it has to come
 * first; Start then lets data flow into WaveInProc on the driver's thread. That thread shares the
 * output block, format fields and callback pointers with the caller, and m_bClosing holds it off
 * while buffers are taken back. The remaining methods look devices up by number, name or lasting
 * key, and return strings held in members that later lookups overwrite.
 */
#include "capture/WaveIn.h"

#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "capture/PcmWaveFormat.h"

using qh::BlockCallback;
using qh::CWaveIn;

namespace {
constexpr int kAcceptedRates[] = {11025, 22050, 44100, 48000, 96000, 192000};

bool IsAcceptedRate(int rate) {
    for (int r : kAcceptedRates)
        if (r == rate)
            return true;
    return false;
}
}  // namespace

CWaveIn::CWaveIn(CWaveInDriver& driver)
    : m_bOpen(0),
      m_hWaveIn(nullptr),
      m_pfnBlockCallback(nullptr),
      m_pUser(nullptr),
      m_bCallbackEnabled(0),
      m_nSampleRate(44100),
      m_pfOutput(nullptr),
      m_nFrames(0),
      m_nBitsPerSample(16),
      m_nChannels(2),
      m_guidSubFormat(KSDATAFORMAT_SUBTYPE_PCM),
      m_driver(driver) {
    m_szDeviceName[0] = '\0';
    std::memset(&m_format, 0, sizeof(m_format));
    std::memset(m_waveHdr, 0, sizeof(m_waveHdr));
}

CWaveIn::~CWaveIn() {
    Stop();
    Close();
}

// The flag is set last, so a driver thread that sees it set also sees the new pointer and user
// value. Close clears it, so a device opened again after a Close delivers no blocks until this is
// called again.
void CWaveIn::SetCallback(BlockCallback pfn, void* pUser) {
    m_pfnBlockCallback = pfn;
    m_pUser = pUser;
    m_bCallbackEnabled = 1;
}

void CWaveIn::SetErrorCallback(qh::DeviceErrorCallback pfn, void* pUser) {
    m_pfnErrorCallback = pfn;
    m_pErrorUser = pUser;
}

void CWaveIn::SetInputLostCallback(qh::InputLostCallback pfn, void* pUser) {
    m_pfnInputLost = pfn;
    m_pInputLostUser = pUser;
}

// A rate, width or frame count that is not accepted leaves the earlier one in force: asking for
// 32000 after 48000 keeps 48000. The output pointer is replaced regardless. It must have room for
// m_nFrames stereo frames.
void CWaveIn::SetFormat(int nSampleRate, int nBitsPerSample, float* pfOutput, int nFrames) {
    m_pfOutput = pfOutput;
    if (nFrames > 0)
        m_nFrames = nFrames;
    if (IsAcceptedRate(nSampleRate))
        m_nSampleRate = nSampleRate;
    if (nBitsPerSample == 8 || nBitsPerSample == 16 || nBitsPerSample == 24)
        m_nBitsPerSample = nBitsPerSample;
    m_pfnConvert = qh::ConverterForWidth(m_nBitsPerSample);

    std::memset(&m_format, 0, sizeof(m_format));
    WAVEFORMATEX& f = m_format.Format;
    f = qh::PcmWaveFormat<WAVEFORMATEX>(static_cast<unsigned>(m_nSampleRate),
                                        static_cast<unsigned>(m_nBitsPerSample),
                                        static_cast<unsigned>(m_nChannels));

    if (nBitsPerSample == 24) {
        f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.wBitsPerSample = 24;
        // Bytes that follow the 18 of WAVEFORMATEX: 2 for the samples word, 4 for the channel mask
        // and 16 for the GUID, 40 in all.
        f.cbSize = 22;
        // The valid-bits word stays 0, as the devices we talk to have always been given it.
        m_format.Samples.wValidBitsPerSample = 0;
        // Front left (1) plus front right (2).
        m_format.dwChannelMask = 3;
        m_format.SubFormat = m_guidSubFormat;
    }
}

int CWaveIn::Open(int nDeviceId) {
    Stop();
    Close();

    HWAVEIN hwi = nullptr;
    if (m_driver.Open(&hwi, static_cast<UINT>(nDeviceId), &m_format.Format, &CWaveIn::WaveInProc,
                      reinterpret_cast<DWORD_PTR>(this)) != MMSYSERR_NOERROR)
        return 1;
    m_hWaveIn = hwi;
    // Kept for the message that names an input which goes away.
    WAVEINCAPSA caps;
    std::memset(&caps, 0, sizeof(caps));
    m_szOpenName[0] = '\0';
    if (m_driver.GetDevCaps(static_cast<UINT>(nDeviceId), &caps) == MMSYSERR_NOERROR) {
        caps.szPname[MAXPNAMELEN - 1] = '\0';
        std::memcpy(m_szOpenName, caps.szPname, std::strlen(caps.szPname) + 1);
    }

    // For example, 1024 frames of 16-bit stereo give 1024 * 16 * 2 / 8 = 4096 bytes.
    const DWORD bytes = static_cast<DWORD>(BufferBytes());
    bool queued = true;
    for (WAVEHDR& hdr : m_waveHdr) {
        std::memset(&hdr, 0, sizeof(hdr));
        // At least one byte, so an empty buffer still has a valid address for the driver to
        // refuse rather than a null one.
        hdr.lpData = static_cast<char*>(std::calloc(bytes > 0 ? bytes : 1, 1));
        hdr.dwBufferLength = bytes;
        hdr.dwFlags = 0;
        // The result may be ignored: it fails only for a null lpData, which the next test catches.
        PrepareHeader(&hdr);
        if (hdr.lpData == nullptr || m_hWaveIn->AddBuffer(&hdr) != MMSYSERR_NOERROR)
            queued = false;
    }
    if (!queued) {
        // Give back what this attempt obtained; m_bOpen stays 0, so Close would not.
        ReleaseBuffers();
        return 1;
    }
    m_bPacedByConsumer = m_hWaveIn->PacedByConsumer();
    m_bOpen = 1;
    return 0;
}

// The order matters. The flag goes up before Reset because Reset hands queued buffers back through
// WaveInProc, which would otherwise queue them again. The driver refuses to close while a buffer
// is queued, and memory is freed only once the stream is gone. Needs a non-null m_hWaveIn.
void CWaveIn::ReleaseBuffers() {
    m_bClosing = true;
    // Reset returns only when the driver holds no buffer and runs no callback.
    m_hWaveIn->Reset();
    for (WAVEHDR& hdr : m_waveHdr)
        UnprepareHeader(&hdr);
    m_driver.Close(m_hWaveIn);
    m_hWaveIn = nullptr;
    for (WAVEHDR& hdr : m_waveHdr) {
        std::free(hdr.lpData);
        hdr.lpData = nullptr;
    }
    m_bClosing = false;
}

void CWaveIn::Close() {
    if (m_bOpen != 1)
        return;
    m_bOpen = 0;
    m_bPacedByConsumer = false;
    ReleaseBuffers();
    m_bCallbackEnabled = 0;
}

int CWaveIn::Start() {
    if (m_bOpen != 1)
        return 1;
    return m_hWaveIn->Start() == MMSYSERR_NOERROR ? 0 : 1;
}

int CWaveIn::Stop() {
    if (m_bOpen != 1)
        return 1;
    return m_hWaveIn->Stop() == MMSYSERR_NOERROR ? 0 : 1;
}

// Gives "" for a negative number or a failed query. The text stays valid until the next call,
// which GetSecondKey may also make.
const char* CWaveIn::GetDeviceName(int nDeviceId) {
    WAVEINCAPSA caps;
    std::memset(&caps, 0, sizeof(caps));
    if (nDeviceId < 0 ||
        m_driver.GetDevCaps(static_cast<UINT>(nDeviceId), &caps) != MMSYSERR_NOERROR) {
        m_szDeviceName[0] = '\0';
        return m_szDeviceName;
    }
    caps.szPname[MAXPNAMELEN - 1] = '\0';
    std::memcpy(m_szDeviceName, caps.szPname, std::strlen(caps.szPname) + 1);
    return m_szDeviceName;
}

int CWaveIn::GetNumDevs() const {
    return static_cast<int>(m_driver.GetNumDevs());
}

const char* CWaveIn::GetDeviceKey(int nDeviceId) {
    if (nDeviceId < 0 || m_driver.GetDevKey(static_cast<UINT>(nDeviceId), m_szDeviceKey,
                                            sizeof(m_szDeviceKey)) != MMSYSERR_NOERROR)
        m_szDeviceKey[0] = '\0';
    return m_szDeviceKey;
}

// An empty key is turned away first, since it would otherwise match a device whose key is "", such
// as one that follows the system's choice.
int CWaveIn::FindDevice(const char* pszKey) {
    if (pszKey == nullptr || *pszKey == '\0')
        return -1;
    char key[kDeviceKeyBytes];
    const UINT count = m_driver.GetNumDevs();
    for (UINT i = 0; i < count; ++i)
        if (m_driver.GetDevKey(i, key, sizeof(key)) == MMSYSERR_NOERROR &&
            std::strcmp(key, pszKey) == 0)
            return static_cast<int>(i);
    return -1;
}

const char* CWaveIn::GetSecondKey(int nDeviceId) {
    if (nDeviceId < 1)
        return "";
    const MMRESULT r =
        m_driver.GetDevKey(static_cast<UINT>(nDeviceId), m_szDeviceKey, sizeof(m_szDeviceKey));
    if (r == MMSYSERR_NOERROR)
        return m_szDeviceKey;
    m_szDeviceKey[0] = '\0';
    // Only a driver without lasting names falls back to the device name; after any other failure
    // the key stays "".
    if (r != MMSYSERR_NOTSUPPORTED)
        return m_szDeviceKey;
    std::snprintf(m_szDeviceKey, sizeof(m_szDeviceKey), "%s", GetDeviceName(nDeviceId));
    return m_szDeviceKey;
}

// pszKey must not be a pointer that GetSecondKey or GetDeviceKey returned, because the loop
// rewrites that same buffer.
int CWaveIn::FindSecond(const char* pszKey) {
    if (pszKey == nullptr || *pszKey == '\0')
        return -1;
    const int count = GetNumDevs();
    for (int i = 1; i < count; ++i)
        if (std::strcmp(GetSecondKey(i), pszKey) == 0)
            return i;
    return -1;
}

std::uint64_t CWaveIn::GetLostFrames() const {
    return m_bOpen == 1 ? m_hWaveIn->LostFrames() : 0;
}

void CWaveIn::WaveInProc(HWAVEIN, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1, DWORD_PTR) {
    auto* self = reinterpret_cast<CWaveIn*>(dwInstance);
    if (uMsg == MM_WIM_DEVICELOST) {
        if (!self->m_bClosing && self->m_pfnErrorCallback != nullptr)
            self->m_pfnErrorCallback(self->m_pErrorUser);
        return;
    }
    if (uMsg == MM_WIM_INPUTLOST) {
        if (!self->m_bClosing && self->m_pfnInputLost != nullptr)
            self->m_pfnInputLost(self->m_pInputLostUser, static_cast<int>(dwParam1));
        return;
    }
    if (uMsg != MM_WIM_DATA)
        return;
    if (self->m_bClosing)
        return;

    auto* hdr = reinterpret_cast<WAVEHDR*>(dwParam1);
    // A buffer may come back part filled (at Stop, or when the device went away mid-buffer):
    // only the frames the device recorded are sound; the rest holds an older block.
    const int frameBytes = self->m_nBitsPerSample * self->m_nChannels / 8;
    // With 4-byte frames, 4096 recorded bytes make 1024 frames and 1000 make 250; an incomplete
    // last frame is dropped.
    int frames = frameBytes > 0 ? static_cast<int>(hdr->dwBytesRecorded / frameBytes) : 0;
    // Keeps the conversion within the caller's block.
    if (frames > self->m_nFrames)
        frames = self->m_nFrames;
    if (frames > 0 && self->m_pfnConvert != nullptr && self->m_pfOutput != nullptr)
        self->m_pfnConvert(reinterpret_cast<const unsigned char*>(hdr->lpData), self->m_pfOutput,
                           frames);
    // Queued again only after conversion, as the driver may refill it from here on, and before the
    // callback, so a slow consumer does not keep the buffer from the device. An empty buffer goes
    // back too, without a callback.
    self->m_hWaveIn->AddBuffer(hdr);
    if (frames > 0 && self->m_bCallbackEnabled == 1) {
        int* pFrames = &self->m_nFrames;
        // A short count goes through its own field, so m_nFrames keeps the full block length for
        // later buffers.
        if (frames < self->m_nFrames) {
            self->m_nPartFrames = frames;
            pFrames = &self->m_nPartFrames;
        }
        self->m_pfnBlockCallback(self->m_pUser, pFrames);
    }
}

#include "capture/WinWaveIn.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "capture/WinWaveInDevice.h"
#include "capture/WinWaveInStream.h"

namespace qh {

namespace {

constexpr char kDefaultInputName[] = "Default input";

// What the ring and the sample conversion take: stereo PCM of 8, 16 or 24 bits, plain or in
// the extensible record.
bool CanCapture(const WAVEFORMATEX& f) {
    if (f.nChannels != 2)
        return false;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (f.cbSize < 22)
            return false;
        // The record is packed and may sit at any address: copy it out before reading.
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, &f, sizeof(ext));
        GUID subFormat;
        std::memcpy(&subFormat, &ext.SubFormat, sizeof(subFormat));
        if (!(subFormat == KSDATAFORMAT_SUBTYPE_PCM) ||
            ext.Samples.wValidBitsPerSample > f.wBitsPerSample)
            return false;
    } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if (f.nSamplesPerSec == 0 || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return false;
    return f.wBitsPerSample == 8 || f.wBitsPerSample == 16 || f.wBitsPerSample == 24;
}

}  // namespace

CWinWaveInDriver::CWinWaveInDriver(WinDriverOptions options) : m_options(options) {}

void CWinWaveInDriver::Enumerate() {
    m_names.assign(1, kDefaultInputName);
    const unsigned n = CWinWaveInDevice::Count();
    for (unsigned i = 0; i < n; ++i) {
        char name[MAXPNAMELEN];
        // A device that went between the count and the question keeps its place, so the
        // numbers of the others stay what the system says.
        if (!CWinWaveInDevice::Name(i, name, sizeof(name)))
            name[0] = '\0';
        m_names.emplace_back(name);
    }
    m_enumerated = true;
}

UINT CWinWaveInDriver::GetNumDevs() {
    std::lock_guard<std::mutex> lk(m_mutex);
    Enumerate();
    return static_cast<UINT>(m_names.size());
}

std::vector<std::string> CWinWaveInDriver::Devices() {
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_enumerated)
        Enumerate();
    return m_names;
}

MMRESULT CWinWaveInDriver::GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) {
    if (pwic == nullptr)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_enumerated)
        Enumerate();
    if (uDeviceID >= m_names.size())
        return MMSYSERR_BADDEVICEID;
    std::memset(pwic, 0, sizeof(*pwic));
    const std::string& name = m_names[uDeviceID];
    std::memcpy(pwic->szPname, name.c_str(), std::min<std::size_t>(name.size(), MAXPNAMELEN - 1));
    pwic->wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT CWinWaveInDriver::Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx,
                                WAVEINPROC pfnCallback, DWORD_PTR dwInstance) {
    if (phwi == nullptr || pwfx == nullptr)
        return MMSYSERR_INVALPARAM;
    *phwi = nullptr;
    if (!CanCapture(*pwfx))
        return WAVERR_BADFORMAT;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_enumerated)
            Enumerate();
        if (uDeviceID >= m_names.size())
            return MMSYSERR_BADDEVICEID;
    }
    const unsigned system = uDeviceID == 0 ? CWinWaveInDevice::kMapper : uDeviceID - 1;
    CWinWaveInStream* stream = nullptr;
    const MMRESULT result =
        CWinWaveInStream::Create(system, *pwfx, m_options, pfnCallback, dwInstance, &stream);
    if (result != MMSYSERR_NOERROR)
        return result;
    *phwi = stream;
    stream->Notify(MM_WIM_OPEN);
    return MMSYSERR_NOERROR;
}

// A file that names system device n opens device n whichever build wrote it. The ends of int
// stay as they are: no device answers them either way.
int CWinWaveInDriver::ListPlaceOf(int nStoredId) const {
    return nStoredId < INT_MAX ? nStoredId + 1 : nStoredId;
}

int CWinWaveInDriver::StoredIdOf(int nPlace) const {
    return nPlace > INT_MIN ? nPlace - 1 : nPlace;
}

MMRESULT CWinWaveInDriver::Close(HWAVEIN hwi) {
    auto* stream = dynamic_cast<CWinWaveInStream*>(hwi);
    if (stream == nullptr)
        return MMSYSERR_INVALHANDLE;
    if (stream->HasQueuedBuffers())
        return WAVERR_STILLPLAYING;
    stream->Shutdown();
    stream->Notify(MM_WIM_CLOSE);
    delete stream;
    return MMSYSERR_NOERROR;
}

}  // namespace qh

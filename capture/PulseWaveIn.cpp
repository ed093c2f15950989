#include "capture/PulseWaveIn.h"

#include <cstring>

#include "capture/PulseConnection.h"
#include "capture/PulseStream.h"

namespace qh {

namespace {

constexpr char kClientName[] = "Quaverhound";
constexpr char kDefaultInputName[] = "Default input";
constexpr int kListTimeoutMs = 3000;

struct SourceList {
    std::vector<PulseDeviceEntry>* devices;
};

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
    if (eol != 0 || info == nullptr)
        return;
    auto* list = static_cast<SourceList*>(user);
    // The description is what the desktop's sound settings show ("Monitor of ..." for what an
    // output plays); the name is the server's own, kept to find the source again.
    const char* description =
        info->description != nullptr && *info->description != '\0' ? info->description : info->name;
    list->devices->push_back(
        {CutDeviceName(description != nullptr ? description : "", MAXPNAMELEN - 1),
         info->name != nullptr ? info->name : ""});
}

}  // namespace

bool PulseServerAnswers(int timeoutMs) {
    CPulseConnection conn;
    return conn.Connect(kClientName, timeoutMs);
}

std::string CutDeviceName(std::string text, std::size_t max) {
    if (text.size() <= max)
        return text;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    text.resize(n);
    return text;
}

CPulseWaveInDriver::CPulseWaveInDriver(PulseDriverOptions options) : m_options(options) {}

void CPulseWaveInDriver::Enumerate() {
    m_devices.clear();
    m_devices.push_back({kDefaultInputName, ""});
    m_enumerated = true;
    CPulseConnection conn;
    if (!conn.Connect(kClientName, kListTimeoutMs))
        return;
    SourceList list{&m_devices};
    conn.Lock();
    conn.Finish(pa_context_get_source_info_list(conn.Context(), &OnSourceInfo, &list),
                kListTimeoutMs);
    conn.Unlock();
}

UINT CPulseWaveInDriver::GetNumDevs() {
    std::lock_guard<std::mutex> lk(m_mutex);
    Enumerate();
    return static_cast<UINT>(m_devices.size());
}

std::vector<PulseDeviceEntry> CPulseWaveInDriver::Devices() {
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_enumerated)
        Enumerate();
    return m_devices;
}

MMRESULT CPulseWaveInDriver::GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) {
    if (pwic == nullptr)
        return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_enumerated)
        Enumerate();
    if (uDeviceID >= m_devices.size())
        return MMSYSERR_BADDEVICEID;
    std::memset(pwic, 0, sizeof(*pwic));
    const std::string& name = m_devices[uDeviceID].name;
    std::memcpy(pwic->szPname, name.c_str(), std::min<std::size_t>(name.size(), MAXPNAMELEN - 1));
    pwic->wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT CPulseWaveInDriver::GetDevKey(UINT uDeviceID, char* key, std::size_t size) {
    if (key == nullptr || size == 0)
        return MMSYSERR_INVALPARAM;
    key[0] = '\0';
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_enumerated)
        Enumerate();
    if (uDeviceID >= m_devices.size())
        return MMSYSERR_BADDEVICEID;
    const std::string& source = m_devices[uDeviceID].source;
    if (source.size() >= size)
        return MMSYSERR_INVALPARAM;
    std::memcpy(key, source.c_str(), source.size() + 1);
    return MMSYSERR_NOERROR;
}

MMRESULT CPulseWaveInDriver::Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx,
                                  WAVEINPROC pfnCallback, DWORD_PTR dwInstance) {
    if (phwi == nullptr || pwfx == nullptr)
        return MMSYSERR_INVALPARAM;
    *phwi = nullptr;
    if (PulseFormatFor(*pwfx) == PA_SAMPLE_INVALID)
        return WAVERR_BADFORMAT;
    std::string source;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_enumerated)
            Enumerate();
        if (uDeviceID >= m_devices.size())
            return MMSYSERR_BADDEVICEID;
        source = m_devices[uDeviceID].source;
    }
    CPulseStream* stream = nullptr;
    const MMRESULT result =
        CPulseStream::Create(source, *pwfx, m_options, pfnCallback, dwInstance, &stream);
    if (result != MMSYSERR_NOERROR)
        return result;
    *phwi = stream;
    stream->Notify(MM_WIM_OPEN);
    return MMSYSERR_NOERROR;
}

MMRESULT CPulseWaveInDriver::Close(HWAVEIN hwi) {
    auto* stream = dynamic_cast<CPulseStream*>(hwi);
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

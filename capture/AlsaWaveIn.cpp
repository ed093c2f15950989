#include "capture/AlsaWaveIn.h"

#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "capture/AlsaConfig.h"
#include "capture/AlsaStream.h"

namespace qh {

namespace {

// ALSA prints its own complaints to stderr (a missing plugin, a refused parameter); we report
// failures by return code, so its voice is switched off for the whole process.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

std::once_flag g_silenceOnce;

// Cuts text to at most max bytes without splitting a UTF-8 sequence.
std::string CutName(std::string text, std::size_t max) {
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

}  // namespace

AlsaDeviceEntry MakeCardDeviceEntry(const char* cardId, const char* cardName, int device,
                                    const char* pcmName) {
    AlsaDeviceEntry e;
    std::string name = cardName != nullptr ? cardName : "";
    if (pcmName != nullptr && *pcmName != '\0')
        name += name.empty() ? pcmName : std::string(": ") + pcmName;
    e.name = CutName(name, MAXPNAMELEN - 1);
    e.pcm = std::string("plughw:CARD=") + (cardId != nullptr ? cardId : "") +
            ",DEV=" + std::to_string(device);
    return e;
}

CAlsaWaveInDriver::CAlsaWaveInDriver(AlsaDriverOptions options) : m_options(options) {
    std::call_once(g_silenceOnce, [] { snd_lib_error_set_handler(&SilentAlsaError); });
}

void CAlsaWaveInDriver::Enumerate() {
    m_devices.clear();
    // The system's choice comes first; it follows the sound server where one runs.
    m_devices.push_back({"default", "default"});

    snd_ctl_card_info_t* cardInfo;
    snd_ctl_card_info_alloca(&cardInfo);
    snd_pcm_info_t* pcmInfo;
    snd_pcm_info_alloca(&pcmInfo);
    // Control handles are opened through the configuration too: keep it for their lifetime.
    CAlsaConfigHold hold;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        char ctlName[32];
        std::snprintf(ctlName, sizeof(ctlName), "hw:%d", card);
        snd_ctl_t* ctl = nullptr;
        if (snd_ctl_open(&ctl, ctlName, 0) < 0)
            continue;
        if (snd_ctl_card_info(ctl, cardInfo) == 0) {
            int device = -1;
            while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
                snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(device));
                snd_pcm_info_set_subdevice(pcmInfo, 0);
                snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
                // Fails for a device that only plays.
                if (snd_ctl_pcm_info(ctl, pcmInfo) < 0)
                    continue;
                m_devices.push_back(MakeCardDeviceEntry(snd_ctl_card_info_get_id(cardInfo),
                                                        snd_ctl_card_info_get_name(cardInfo),
                                                        device, snd_pcm_info_get_name(pcmInfo)));
            }
        }
        snd_ctl_close(ctl);
    }
    m_enumerated = true;
}

UINT CAlsaWaveInDriver::GetNumDevs() {
    std::lock_guard<std::mutex> lk(m_mutex);
    Enumerate();
    return static_cast<UINT>(m_devices.size());
}

std::vector<AlsaDeviceEntry> CAlsaWaveInDriver::Devices() {
    std::lock_guard<std::mutex> lk(m_mutex);
    if (!m_enumerated)
        Enumerate();
    return m_devices;
}

MMRESULT CAlsaWaveInDriver::GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) {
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

MMRESULT CAlsaWaveInDriver::Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx,
                                 WAVEINPROC pfnCallback, DWORD_PTR dwInstance) {
    if (phwi == nullptr || pwfx == nullptr)
        return MMSYSERR_INVALPARAM;
    *phwi = nullptr;
    if (AlsaFormatFor(*pwfx) == SND_PCM_FORMAT_UNKNOWN)
        return WAVERR_BADFORMAT;
    std::string pcm;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_enumerated)
            Enumerate();
        if (uDeviceID >= m_devices.size())
            return MMSYSERR_BADDEVICEID;
        pcm = m_devices[uDeviceID].pcm;
    }
    CAlsaStream* stream = nullptr;
    const MMRESULT result =
        CAlsaStream::Create(pcm, *pwfx, m_options, pfnCallback, dwInstance, &stream);
    if (result != MMSYSERR_NOERROR)
        return result;
    *phwi = stream;
    stream->Notify(MM_WIM_OPEN);
    return MMSYSERR_NOERROR;
}

MMRESULT CAlsaWaveInDriver::Close(HWAVEIN hwi) {
    auto* stream = dynamic_cast<CAlsaStream*>(hwi);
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

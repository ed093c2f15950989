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

}  // namespace

AlsaDeviceEntry MakeCardDeviceEntry(const char* cardId, const char* cardName, int device,
                                    const char* pcmName) {
    AlsaDeviceEntry e;
    std::string name = cardName != nullptr ? cardName : "";
    if (pcmName != nullptr && *pcmName != '\0')
        name += name.empty() ? pcmName : std::string(": ") + pcmName;
    e.name = CutDeviceName(name, MAXPNAMELEN - 1);
    e.pcm = std::string("plughw:CARD=") + (cardId != nullptr ? cardId : "") +
            ",DEV=" + std::to_string(device);
    return e;
}

CAlsaWaveInDriver::CAlsaWaveInDriver(AlsaDriverOptions options) : m_options(options) {
    std::call_once(g_silenceOnce, [] { snd_lib_error_set_handler(&SilentAlsaError); });
}

void CAlsaWaveInDriver::Enumerate(std::vector<AlsaDeviceEntry>& devices) {
    // The system's choice comes first; it follows the sound server where one runs.
    devices.push_back({"default", "default"});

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
                devices.push_back(MakeCardDeviceEntry(snd_ctl_card_info_get_id(cardInfo),
                                                        snd_ctl_card_info_get_name(cardInfo),
                                                        device, snd_pcm_info_get_name(pcmInfo)));
            }
        }
        snd_ctl_close(ctl);
    }
}

bool CAlsaWaveInDriver::Accepts(const WAVEFORMATEX& format) const {
    return AlsaFormatFor(format) != SND_PCM_FORMAT_UNKNOWN;
}

MMRESULT CAlsaWaveInDriver::CreateStream(const AlsaDeviceEntry& entry, const WAVEFORMATEX& format,
                                         WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                                         CDriverStream** out) {
    CAlsaStream* stream = nullptr;
    const MMRESULT result =
        CAlsaStream::Create(entry.pcm, format, m_options, pfnCallback, dwInstance, &stream);
    *out = stream;
    return result;
}

bool CAlsaWaveInDriver::Owns(const CDriverStream& stream) const {
    return dynamic_cast<const CAlsaStream*>(&stream) != nullptr;
}

}  // namespace qh

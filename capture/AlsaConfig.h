// What ALSA needs to know before a stream runs: the sample format for a wave-in format, the
// hardware and software parameters of a capture PCM, and opening and closing PCMs so that each
// open reads the system's configuration as it is now.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

#include "capture/WaveInApi.h"

namespace qh {

// The ALSA sample format for a wave-in format of ours, or SND_PCM_FORMAT_UNKNOWN when the
// format is not one we capture (2 channels of 8, 16 or 24-bit PCM).
snd_pcm_format_t AlsaFormatFor(const WAVEFORMATEX& format);

// Sets up pcm for interleaved capture; period and buffer sizes come back in frames.
int ConfigureAlsaCapture(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels,
                         unsigned rate, snd_pcm_uframes_t* period, snd_pcm_uframes_t* buffer);

// Opens a capture PCM, non-blocking. What "default" means is decided by ALSA's configuration,
// which ALSA reads once and keeps; whether the sound server's plugin is in it was decided when
// it was read. So when no handle of ours is open, the kept configuration is dropped first and
// this open reads it afresh: a server started after us is found.
int OpenAlsaCapture(snd_pcm_t** pcm, const std::string& name);
// Closes a PCM from OpenAlsaCapture.
void CloseAlsaCapture(snd_pcm_t* pcm);

// Held while ALSA handles other than PCMs (control handles) are open, so the configuration
// they were opened with is not dropped under them.
class CAlsaConfigHold {
public:
    CAlsaConfigHold();
    ~CAlsaConfigHold();
    CAlsaConfigHold(const CAlsaConfigHold&) = delete;
    CAlsaConfigHold& operator=(const CAlsaConfigHold&) = delete;
};

}  // namespace qh

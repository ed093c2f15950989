#include "capture/AlsaConfig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace qh {

namespace {

constexpr unsigned kMinPeriods = 3;  // the pulse plugin refuses two
// The device buffer in seconds: a deep one costs a capture stream no latency (a period is
// readable as soon as it is filled) and gives the reader room to be late.
constexpr double kBufferSeconds = 2.0;

// The period: the power of two closest to 8192 frames at 44100 Hz (about 186 ms). The reader
// wakes once a period, and so do the delivery thread and, through the sound server, its client
// thread. With the window open and recording the whole program has to stay under 50 wake-ups a
// second, and drawing the level display takes 40 of them; at 46 ms periods the three capture
// threads alone woke about 75 times a second. The price is latency: a block reaches the callback
// up to a period after it was captured. Nothing waits on that but the display, which keeps its
// own time, and the file, which needs every frame rather than early ones.
snd_pcm_uframes_t PeriodFor(unsigned rate) {
    const double wanted = rate * (8192.0 / 44100.0);
    snd_pcm_uframes_t p = 64;
    while (p * 2 <= wanted * std::sqrt(2.0))
        p *= 2;
    return p;
}

}  // namespace

int ConfigureAlsaCapture(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate,
              snd_pcm_uframes_t* period, snd_pcm_uframes_t* buffer) {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm, hw);
    if (err < 0)
        return err;
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(pcm, hw, format)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0 ||
        (err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0)
        return err;
    snd_pcm_uframes_t p = PeriodFor(rate);
    int dir = 0;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &p, &dir)) < 0)
        return err;
    unsigned minPeriods = kMinPeriods;
    dir = 0;
    if ((err = snd_pcm_hw_params_set_periods_min(pcm, hw, &minPeriods, &dir)) < 0)
        return err;
    const auto periods = std::max<snd_pcm_uframes_t>(
        kMinPeriods, static_cast<snd_pcm_uframes_t>(std::ceil(kBufferSeconds * rate / p)));
    snd_pcm_uframes_t b = p * periods;
    if ((err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &b)) < 0)
        return err;
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0)
        return err;
    snd_pcm_hw_params_get_period_size(hw, period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, buffer);

    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0)
        return err;
    snd_pcm_sw_params_set_avail_min(pcm, sw, *period);
    // Timestamps on the monotonic clock let an overrun's gap be measured.
    snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE);
    snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);
    return snd_pcm_sw_params(pcm, sw);
}

snd_pcm_format_t AlsaFormatFor(const WAVEFORMATEX& f) {
    if (f.nChannels != 2)
        return SND_PCM_FORMAT_UNKNOWN;
    if (f.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (f.cbSize < 22)
            return SND_PCM_FORMAT_UNKNOWN;
        // The record is packed and may sit at any address: copy it out before reading.
        WAVEFORMATEXTENSIBLE ext;
        std::memcpy(&ext, &f, sizeof(ext));
        GUID subFormat;
        std::memcpy(&subFormat, &ext.SubFormat, sizeof(subFormat));
        if (!(subFormat == KSDATAFORMAT_SUBTYPE_PCM))
            return SND_PCM_FORMAT_UNKNOWN;
        if (ext.Samples.wValidBitsPerSample > f.wBitsPerSample)
            return SND_PCM_FORMAT_UNKNOWN;
    } else if (f.wFormatTag != WAVE_FORMAT_PCM) {
        return SND_PCM_FORMAT_UNKNOWN;
    }
    if (f.nSamplesPerSec == 0 || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return SND_PCM_FORMAT_UNKNOWN;
    switch (f.wBitsPerSample) {
        case 8:
            return SND_PCM_FORMAT_U8;
        case 16:
            return SND_PCM_FORMAT_S16_LE;
        case 24:
            return SND_PCM_FORMAT_S24_3LE;
        default:
            return SND_PCM_FORMAT_UNKNOWN;
    }
}


namespace {

// ALSA's configuration is one per process, so is the count of handles opened with it.
std::mutex g_configMutex;
int g_handlesOpen = 0;

}  // namespace

int OpenAlsaCapture(snd_pcm_t** pcm, const std::string& name) {
    std::lock_guard<std::mutex> lk(g_configMutex);
    // A PCM may keep pointers into the configuration it was opened with: drop it only when
    // none is open.
    if (g_handlesOpen == 0)
        snd_config_update_free_global();
    // Non-blocking: a busy device fails at once, and the reader thread waits in poll, where a
    // Start, Stop or close request can wake it.
    const int err = snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err >= 0)
        ++g_handlesOpen;
    return err;
}

void CloseAlsaCapture(snd_pcm_t* pcm) {
    if (pcm == nullptr)
        return;
    snd_pcm_close(pcm);
    std::lock_guard<std::mutex> lk(g_configMutex);
    --g_handlesOpen;
}

CAlsaConfigHold::CAlsaConfigHold() {
    std::lock_guard<std::mutex> lk(g_configMutex);
    ++g_handlesOpen;
}

CAlsaConfigHold::~CAlsaConfigHold() {
    std::lock_guard<std::mutex> lk(g_configMutex);
    --g_handlesOpen;
}

}  // namespace qh

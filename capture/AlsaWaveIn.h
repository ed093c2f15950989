// The wave-in driver for real sound devices, over ALSA. Device 0 is ALSA's "default" (which
// follows PulseAudio or PipeWire where one runs), then every capture-capable card device.
//
// Each open stream runs two threads. The reader thread alone touches the ALSA handle: it keeps
// the device drained into a ring of a few seconds and carries out Start and Stop. The delivery
// thread fills the queued buffers from that ring in order and makes the callbacks, so a block
// callback may fall seconds behind without the device overrunning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/ListedWaveInDriver.h"
#include "capture/WaveInApi.h"

namespace qh {

struct AlsaDriverOptions {
    // Seconds of sound the ring between the two threads holds; a block callback may be this late
    // before frames are dropped (and counted). Never less than the device buffer (about 2 s),
    // whatever is asked.
    double ringSeconds = 3.0;
    // A running device that delivers nothing for this long is taken as gone.
    int noDataTimeoutMs = 10000;
};

// One entry of the device list: what the user sees and what ALSA opens.
struct AlsaDeviceEntry {
    std::string name;  // at most MAXPNAMELEN - 1 characters
    std::string pcm;   // ALSA PCM name to open
};

// The list entry of one card's capture device, named "card name: pcm name" cut to fit.
AlsaDeviceEntry MakeCardDeviceEntry(const char* cardId, const char* cardName, int device,
                                    const char* pcmName);

class CAlsaWaveInDriver : public CListedWaveInDriver<AlsaDeviceEntry> {
public:
    explicit CAlsaWaveInDriver(AlsaDriverOptions options = {});

private:
    void Enumerate(std::vector<AlsaDeviceEntry>& devices) override;
    bool Accepts(const WAVEFORMATEX& format) const override;
    MMRESULT CreateStream(const AlsaDeviceEntry& entry, const WAVEFORMATEX& format,
                          WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                          CDriverStream** out) override;
    bool Owns(const CDriverStream& stream) const override;

    AlsaDriverOptions m_options;
};

}  // namespace qh

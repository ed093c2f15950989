// The wave-in driver for a desktop's sound server, over libpulse, which PulseAudio and
// PipeWire's pulse server both answer. Device 0 is the desktop's default input and follows it
// when the user picks another; then every source the server offers, microphones and the
// monitors of its outputs ("Monitor of ..."), by the description the desktop shows. A source
// chosen by name stays that source: when it goes away the stream ends as a lost device.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/WaveInApi.h"

namespace qh {

struct PulseDriverOptions {
    // Seconds of sound the ring in front of the queued buffers holds; a block callback may be
    // this late before frames are dropped (and counted).
    double ringSeconds = 3.0;
    // A running stream that delivers nothing for this long is taken as gone.
    int noDataTimeoutMs = 10000;
};

// One entry of the device list.
struct PulseDeviceEntry {
    std::string name;    // what the user sees, at most MAXPNAMELEN - 1 bytes
    std::string source;  // the server's name of the source; empty for the default input
};

// True when a sound server answers within timeoutMs (never starts one).
bool PulseServerAnswers(int timeoutMs = 1000);

// Cuts text to at most max bytes without splitting a UTF-8 sequence or leaving a space at the end.
std::string CutDeviceName(std::string text, std::size_t max);

class CPulseWaveInDriver : public CWaveInDriver {
public:
    explicit CPulseWaveInDriver(PulseDriverOptions options = {});

    // Asks the server for its sources afresh.
    UINT GetNumDevs() override;
    MMRESULT GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) override;
    MMRESULT GetDevKey(UINT uDeviceID, char* key, std::size_t size) override;
    MMRESULT Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, WAVEINPROC pfnCallback,
                  DWORD_PTR dwInstance) override;
    MMRESULT Close(HWAVEIN hwi) override;

    // The device list as last read.
    std::vector<PulseDeviceEntry> Devices();

private:
    void Enumerate();  // with m_mutex held

    PulseDriverOptions m_options;
    std::mutex m_mutex;
    std::vector<PulseDeviceEntry> m_devices;
    bool m_enumerated = false;
};

}  // namespace qh

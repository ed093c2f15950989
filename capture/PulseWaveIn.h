// The wave-in driver for a desktop's sound server, over libpulse, which PulseAudio and
// PipeWire's pulse server both answer. Device 0 is the desktop's default input and follows it
// when the user picks another; then every source the server offers, microphones and the
// monitors of its outputs ("Monitor of ..."), by the description the desktop shows. A source
// chosen by name stays that source: when it goes away the stream ends as a lost device.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/ListedWaveInDriver.h"
#include "capture/WaveInApi.h"

namespace qh {

class CPulseConnection;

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

class CPulseWaveInDriver : public CListedWaveInDriver<PulseDeviceEntry> {
public:
    explicit CPulseWaveInDriver(PulseDriverOptions options = {});

    MMRESULT GetDevKey(UINT uDeviceID, char* key, std::size_t size) override;

private:
    // Asks the server for its sources.
    void Enumerate(std::vector<PulseDeviceEntry>& devices) override;
    bool Accepts(const WAVEFORMATEX& format) const override;
    MMRESULT CreateStream(const PulseDeviceEntry& entry, const WAVEFORMATEX& format,
                          WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                          CDriverStream** out) override;
    bool Owns(const CDriverStream& stream) const override;

    PulseDriverOptions m_options;
    // The connection the open streams share; the last stream to close ends it.
    std::mutex m_connMutex;
    std::weak_ptr<CPulseConnection> m_conn;
};

}  // namespace qh

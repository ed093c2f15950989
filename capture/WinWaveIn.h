// The wave-in driver of Windows, over the system's own waveIn calls (winmm). Entry 0 of its list
// is the system's choice of input (the wave mapper), which follows the user's default; then every
// capture device the system lists, by the name it gives (converted from UTF-16 once, when the
// list is read), entry n + 1 being system device n. The settings store the system's numbers:
// n for device n, and the mapper as its own WAVE_MAPPER (-1).
//
// Each open stream (CWinWaveInStream) has the system device, whose thread puts what the system
// records into a ring, and the shared buffer queue that fills the caller's buffers from it. A
// device that fails, or that delivers nothing for a while, ends the stream as a lost device.
#pragma once

#include <string>
#include <vector>

#include "capture/ListedWaveInDriver.h"
#include "capture/WaveInApi.h"

namespace qh {

struct WinDriverOptions {
    // Seconds of sound the ring in front of the queued buffers holds; a block callback may be
    // this late before frames are dropped (and counted).
    double ringSeconds = 3.0;
    // The system buffers: frames in each, and how many are queued with the system at once.
    unsigned systemBufferFrames = 4096;
    unsigned systemBuffers = 8;
    // A running device that hands nothing back for this long is taken as gone.
    int noDataTimeoutMs = 10000;
};

// One entry of the device list: what the user sees and the system device it opens.
struct WinDeviceEntry {
    std::string name;  // at most MAXPNAMELEN - 1 bytes
    unsigned system = 0;  // the system's device number, or the wave mapper's
};

class CWinWaveInDriver : public CListedWaveInDriver<WinDeviceEntry> {
public:
    explicit CWinWaveInDriver(WinDriverOptions options = {});

    int ListPlaceOf(int nStoredId) const override;
    int StoredIdOf(int nPlace) const override;

private:
    void Enumerate(std::vector<WinDeviceEntry>& devices) override;
    bool Accepts(const WAVEFORMATEX& format) const override;
    MMRESULT CreateStream(const WinDeviceEntry& entry, const WAVEFORMATEX& format,
                          WAVEINPROC pfnCallback, DWORD_PTR dwInstance,
                          CDriverStream** out) override;
    bool Owns(const CDriverStream& stream) const override;

    WinDriverOptions m_options;
};

}  // namespace qh

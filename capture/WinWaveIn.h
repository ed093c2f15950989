// The wave-in driver of Windows, over the system's own waveIn calls (winmm). Entry 0 of its list
// is the system's choice of input (the wave mapper), which follows the user's default; then every
// capture device the system lists, by the name it gives (converted from UTF-16 once, when the
// list is read), entry n + 1 being system device n. The settings store the system's numbers:
// n for device n, and the mapper as its own WAVE_MAPPER (-1).
//
// Each open stream has the system device (CWinWaveInDevice: a few buffers of its own queued
// with the system, copied into a ring as they come back) and the shared buffer queue that fills
// the caller's buffers from that ring on its delivery thread. A device that fails, or that
// delivers nothing for a while, ends the stream as a lost device.
#pragma once

#include <mutex>
#include <string>
#include <vector>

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

class CWinWaveInDriver : public CWaveInDriver {
public:
    explicit CWinWaveInDriver(WinDriverOptions options = {});

    // Reads the system's list afresh.
    UINT GetNumDevs() override;
    MMRESULT GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) override;
    MMRESULT Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, WAVEINPROC pfnCallback,
                  DWORD_PTR dwInstance) override;
    MMRESULT Close(HWAVEIN hwi) override;
    int ListPlaceOf(int nStoredId) const override;
    int StoredIdOf(int nPlace) const override;

    // The list's names as last read, device 0 first.
    std::vector<std::string> Devices();

private:
    void Enumerate();  // with m_mutex held

    WinDriverOptions m_options;
    std::mutex m_mutex;
    std::vector<std::string> m_names;
    bool m_enumerated = false;
};

}  // namespace qh

// A wave-in driver that has no devices: for a recorder that never captures, such as tests that
// feed blocks to the processing themselves and benchmarks.
#pragma once

#include "capture/WaveInApi.h"

namespace qh {

class CNoWaveInDevices : public CWaveInDriver {
public:
    UINT GetNumDevs() override { return 0; }
    MMRESULT GetDevCaps(UINT, WAVEINCAPSA*) override { return MMSYSERR_BADDEVICEID; }
    MMRESULT Open(HWAVEIN*, UINT, const WAVEFORMATEX*, WAVEINPROC, DWORD_PTR) override {
        return MMSYSERR_BADDEVICEID;
    }
    MMRESULT Close(HWAVEIN) override { return MMSYSERR_INVALHANDLE; }
};

}  // namespace qh

// A wave-in driver that records two inputs of another driver as one device: every call goes
// through to that driver, except that Open, once a second input is chosen, opens both and hands
// back one stream whose buffers hold the two in step (CInputAligner), mixed or side by side.
// Blocks downstream never know there were two. When one input goes away the stream goes on
// with the other and says which is gone (MM_WIM_INPUTLOST); only when both are gone is the
// device lost.
#pragma once

#include "capture/InputAligner.h"
#include "capture/WaveInApi.h"

namespace qh {

class CTwoInputDriver : public CWaveInDriver {
public:
    explicit CTwoInputDriver(CWaveInDriver& inner) : m_inner(inner) {}

    // For the next Open: the second input's place in the list (-1: none) and how the two are
    // put together. An Open of the second input itself records it alone.
    void SetSecondInput(int deviceId, TwoInputMode mode) {
        m_second = deviceId;
        m_mode = mode;
    }
    int SecondInput() const { return m_second; }

    UINT GetNumDevs() override { return m_inner.GetNumDevs(); }
    MMRESULT GetDevCaps(UINT uDeviceID, WAVEINCAPSA* pwic) override {
        return m_inner.GetDevCaps(uDeviceID, pwic);
    }
    MMRESULT GetDevKey(UINT uDeviceID, char* key, std::size_t size) override {
        return m_inner.GetDevKey(uDeviceID, key, size);
    }
    MMRESULT Open(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, WAVEINPROC pfnCallback,
                  DWORD_PTR dwInstance) override;
    MMRESULT Close(HWAVEIN hwi) override;

private:
    CWaveInDriver& m_inner;
    int m_second = -1;
    TwoInputMode m_mode = TwoInputMode::Mix;
};

}  // namespace qh

#include "capture/CaptureDriver.h"

#include "capture/AlsaWaveIn.h"
#include "capture/PulseWaveIn.h"

namespace qh {

// The desktop's sound server where one answers (it holds the cards, and only it offers every
// microphone and monitor by name), else ALSA's devices.
std::unique_ptr<CWaveInDriver> MakeCaptureDriver() {
    if (qh::PulseServerAnswers())
        return std::make_unique<qh::CPulseWaveInDriver>();
    return std::make_unique<qh::CAlsaWaveInDriver>();
}

}  // namespace qh

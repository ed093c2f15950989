#include "capture/CaptureDriver.h"

#include "capture/WinWaveIn.h"

namespace qh {

// The system's own wave-in devices.
std::unique_ptr<CWaveInDriver> MakeCaptureDriver() {
    return std::make_unique<qh::CWinWaveInDriver>();
}

}  // namespace qh

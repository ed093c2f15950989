#include "app/CaptureDriver.h"

#include "capture/SimulatedWaveIn.h"

// Until Windows' own wave-in backend sits behind our interface, the program opens a silent
// input paced in real time: the window, its files and its settings work, with nothing heard.
std::unique_ptr<CWaveInDriver> MakeCaptureDriver() {
    qh::SimDeviceConfig silent;
    silent.name = "Silence";
    silent.pacing = qh::SimPacing::RealTime;
    return std::make_unique<qh::CSimulatedWaveInDriver>(std::vector<qh::SimDeviceConfig>{silent});
}

// The machine's capture devices, as the program opens them at start-up: each system's own
// backend behind our wave-in interface.
#pragma once

#include <memory>

#include "capture/WaveInApi.h"

std::unique_ptr<CWaveInDriver> MakeCaptureDriver();

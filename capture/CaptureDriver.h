// The machine's capture devices for the program: each system's file picks its backend.
#pragma once

#include <memory>

#include "capture/WaveInApi.h"

std::unique_ptr<CWaveInDriver> MakeCaptureDriver();

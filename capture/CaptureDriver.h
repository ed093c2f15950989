// The machine's capture devices for the program: each system's file picks its backend.
#pragma once

#include <memory>

#include "capture/WaveInApi.h"

namespace qh {

std::unique_ptr<CWaveInDriver> MakeCaptureDriver();

}  // namespace qh

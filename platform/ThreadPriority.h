// Thread scheduling hints that differ between systems.
#pragma once

namespace qh::platform {

// Puts the calling thread below every ordinary thread, so that it only gets what the others leave.
void LowerThisThreadsPriority();

}  // namespace qh::platform

// How a recording core is sized, fixed when it is made. The program records with the defaults.
#pragma once

namespace qh {

struct SRecordingCoreOptions {
    // Seconds of audio the writer's queue holds beyond what is kept before Record: how long
    // the disk may stall before sound is lost (at least 1).
    int nQueueSeconds = 16;
};

}  // namespace qh

// How a recording core is sized, fixed when it is made. The program records with the defaults.
#pragma once

namespace qh {

struct SRecordingCoreOptions {
    // Seconds of audio the writer's queue holds beyond what is kept before Record: how long
    // the disk may stall before sound is lost (at least 1).
    int nQueueSeconds = 16;
    // Blocks the writer waits for before it wakes: a period of capture (about 186 ms), so that
    // it wakes once a period. 1 (at least) for blocks that come one at a time and should reach
    // the file as each comes.
    int nWriterBatchBlocks = 4;
};

}  // namespace qh

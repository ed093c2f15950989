// How a recording core is sized, fixed when it is made. The program records with the defaults.
#pragma once

namespace qh {

struct SRecordingCoreOptions {
    // Seconds of audio the writer's queue holds beyond what is kept before Record: how long
    // the disk may stall before sound is lost (at least 1).
    int nQueueSeconds = 16;
    // Blocks the writer waits for before it wakes, and makes the file durable after: five
    // periods of capture (about 0.93 s), so that it wakes about once a second. A killed
    // program loses what the queue holds, and a power cut that and the sync: with capture's
    // own period, a little over a second at most. 1 (at least) for blocks that come one at a
    // time and should reach the file as each comes.
    int nWriterBatchBlocks = 20;
};

}  // namespace qh

// What the fake encoder library records and how a test steers it (reached with dlsym of
// "fakeEncoderControl" on the same library).
#pragma once

#include <cstdint>

namespace qh::test {

struct FakeEncoderControl {
    static constexpr int kMaxCalls = 256;
    static constexpr char kFlushMark[5] = "END!";

    // Steering.
    std::uint32_t chunkFrames = 1152;
    int failInitAt = 0;    // beInitStream fails from this call on (1-based); 0 = never
    int failEncodeAt = 0;  // beEncodeChunk fails from this call on (1-based); 0 = never

    // Record.
    int initCalls = 0;
    int encodeCalls = 0;
    int deinitCalls = 0;
    int closeCalls = 0;
    int versionCalls = 0;
    int tagCalls = 0;
    int openStreams = 0;
    std::uint32_t encodeSamples[kMaxCalls] = {};
    unsigned char config[331] = {};
    char tagPath[1024] = {};
    long tagFileSize = -1;  // size of the file when its tag was written
};

using FakeEncoderControlFn = FakeEncoderControl* (*)();

}  // namespace qh::test

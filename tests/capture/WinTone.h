// A half-scale 1 kHz stereo tone on the system's default output through waveOut, for the
// Windows capture tests: under Wine it reaches the test run's null sink, whose monitor the tests
// record. No Windows header here, so tests written against our own wave-in types can use it.
#pragma once

#include <memory>

namespace qh::test {

class TonePlayer {
public:
    // Plays for this long, or until destroyed.
    explicit TonePlayer(double seconds);
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;
    bool Ok() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace qh::test

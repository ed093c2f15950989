// A tone captured through CWaveIn into a block log: the start every real-capture test makes, the
// wait for the tone's first steady block, and its level and pitch checked on both channels.
#pragma once

#include <chrono>
#include <cstddef>

#include "tests/support/BlockLog.h"

namespace qh {
class CWaveIn;
}  // namespace qh

namespace qh::test {

constexpr int kToneRate = 44100;

// Sets waveIn to hand 44.1 kHz stereo blocks of log.frames frames in `bits` bits to log (its
// blocks and a lost device), then opens `device` and starts it. A refusal is a test failure;
// false then.
bool StartToneCapture(CWaveIn& waveIn, CBlockLog& log, int device, int bits);

// The first block from `from` on whose level exceeds `level`, once the block after it has come
// too: the one where the tone began holds its onset, so the level is steady from the returned
// block on. -1 when none comes within timeout.
int WaitForTone(CBlockLog& log, float level, std::chrono::milliseconds timeout,
                std::size_t from = 0);

// count blocks from first hold a sine of this frequency and amplitude on both channels: its peak
// and RMS within tolerance, its pitch within 2 Hz.
void ExpectTone(CBlockLog& log, std::size_t first, std::size_t count, double frequency,
                double amplitude, double tolerance);

}  // namespace qh::test

// The hands-free recording core under test: a recorder that notes the take events, fed blocks
// as capture delivers them by the test itself, with the test's clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capture/NoWaveInDevices.h"
#include "record/SampleKernels.h"
#include "tests/record/TakeTestClock.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

namespace qh::test {

constexpr int kTakeBlock = 2048;
constexpr std::int64_t kTakeRate = 44100;

class CTakeRecordingFixture : public ::testing::Test {
protected:
    void Init(const qh::takes::STakeSettings& takes, int preRecord) {
        rec.m_takeSettings = takes;
        rec.m_nPreRecordSeconds = preRecord;
        rec.UseTakeClock(clock);
        clock.SetLocal(2027, 1, 3, 20, 0);
        ASSERT_TRUE(rec.InitState());
        rec.PrepareCapture();
    }
    // nBlocks blocks: the counting signal where loud(frame) holds, else silence. The stream
    // keeps what the file should get.
    template <class Loud>
    void Blocks(int nBlocks, Loud loud) {
        for (int b = 0; b < nBlocks; ++b) {
            qh::test::FillCounting(rec.m_pfBlock, kTakeBlock, static_cast<std::uint64_t>(next));
            for (int i = 0; i < kTakeBlock; ++i)
                if (!loud(next + i))
                    rec.m_pfBlock[2 * i] = rec.m_pfBlock[2 * i + 1] = 0.0f;
            for (int i = 0; i < 2 * kTakeBlock; ++i)
                stream.push_back(qh::FloatToPcm16(rec.m_pfBlock[i]));
            int frames = kTakeBlock;
            CRecorderState::ProcessBlock(&rec, &frames);
            next += kTakeBlock;
            clock.Advance(kTakeBlock * 1000 / kTakeRate);
            if (b % 64 == 63) {
                ASSERT_TRUE(qh::test::WaitForWriter(rec));
            }
        }
        ASSERT_TRUE(qh::test::WaitForWriter(rec));
    }
    std::vector<std::int16_t> Slice(std::int64_t from, std::int64_t to) const {
        return {stream.begin() + 2 * from, stream.begin() + 2 * to};
    }
    std::vector<std::int16_t> File(const std::string& name) const {
        return Samples16(ReadBytes(dir / name), 44);
    }

    qh::test::CScratchFolder dir;
    qh::CNoWaveInDevices driver;
    CTestRecorder rec{driver, qh::test::kBlockByBlock};
    CTestTakeClock clock;
    std::int64_t next = 0;
    std::vector<std::int16_t> stream;
};

}  // namespace qh::test

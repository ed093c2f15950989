// A recorder with no capture device, fed counting blocks by hand: recording start and stop
// through the hooks the window implements.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "capture/NoWaveInDevices.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"

namespace qh::test {

class RecordingControlTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(rec.InitState()); }

    void Block(std::uint64_t k0) {
        qh::test::FillCounting(rec.m_pfBlock, 2048, k0);
        int frames = 2048;
        CRecorderState::ProcessBlock(&rec, &frames);
        qh::test::WaitForWriter(rec);  // the block reaches the file
    }

    qh::test::CScratchFolder dir;
    qh::CNoWaveInDevices driver;
    qh::test::CTestRecorder rec{driver, qh::test::kBlockByBlock};
};

}  // namespace qh::test

/*
 * Checks what a recorder holds right after InitState, and two rules of its own: which default
 * paths it keeps and how a frame count turns into a time text. Each test declares the driver
 * before the recorder built on it, so the driver is destroyed last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/NoWaveInDevices.h"
#include "capture/WaveInApi.h"
#include "state/RecorderState.h"

using qh::CRecorderState;

using qh::CNoWaveInDevices;

namespace {

TEST(RecorderState, DefaultsAfterInitialisation) {
    CNoWaveInDevices driver;
    CRecorderState s(driver);
    s.SetDefaultPath("/home/u/Music/Song001.wav");  // start-up hands in the user's folder
    ASSERT_TRUE(s.InitState());
    EXPECT_NE(s.m_pWaveIn, nullptr);
    EXPECT_EQ(s.m_nDeviceId, 0);
    EXPECT_EQ(s.m_nSampleRate, 44100);
    EXPECT_EQ(s.m_nBitsPerSample, 16);
    EXPECT_EQ(s.m_nBlockFrames, 2048);
    EXPECT_EQ(s.m_nChannels, 2);
    EXPECT_EQ(s.m_bRecording, 0);
    EXPECT_EQ(s.m_nFramesWritten, 0);
    EXPECT_EQ(s.m_nMp3Bitrate, 128);
    EXPECT_EQ(s.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
    EXPECT_EQ(s.m_bPeaksRead, 1);
    EXPECT_EQ(s.m_bCalibrateDc, 0);
    EXPECT_EQ(s.m_fDcOffset[0], 0.0f);
    EXPECT_EQ(s.m_fDcOffset[1], 0.0f);
    EXPECT_EQ(s.m_nSpectrumHeight, 100);
    EXPECT_STREQ(s.m_szPath, "/home/u/Music/Song001.wav");
    // The block is allocated and zero-filled.
    ASSERT_NE(s.m_pfBlock, nullptr);
    // 4096 floats are one block: 2048 frames times 2 channels.
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(s.m_pfBlock[i], 0.0f);
}

TEST(RecorderState, DefaultPathThatCannotBeHeldLeavesThePathEmpty) {
    CNoWaveInDevices driver;
    // The limit is tried from both sides: 1023 bytes are kept whole, while 1024 leave an empty
    // path rather than a cut one, which would name a different file.
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"", ""},
        {std::string(1023, 'a'), std::string(1023, 'a')},
        {std::string(1024, 'a'), ""},
    };
    for (const auto& c : cases) {
        CRecorderState s(driver);
        s.SetDefaultPath(c.path);
        ASSERT_TRUE(s.InitState());
        EXPECT_EQ(std::string(s.m_szPath), c.expected) << c.path.size() << " bytes";
    }
}

TEST(RecorderState, FormatDuration) {
    CNoWaveInDevices driver;
    CRecorderState s(driver);
    ASSERT_TRUE(s.InitState());
    // Milliseconds are cut off, not rounded: 2048 frames at 44100 Hz last 46.4 ms and read 046,
    // and 2645999 frames, one short of a minute, stay at 59:999.
    const struct {
        std::int64_t frames;
        const char* text;
    } cases[] = {
        {0, "00:00:00:000"},          {2048, "00:00:00:046"},    {44100, "00:00:01:000"},
        {2712150, "00:01:01:500"},    {2645999, "00:00:59:999"}, {1587600000, "10:00:00:000"},
        {2222640000, "14:00:00:000"},  // beyond what 32 bits count
    };
    for (const auto& c : cases) {
        char text[32];
        s.FormatDuration(c.frames, text, sizeof(text));
        EXPECT_STREQ(text, c.text) << c.frames << " frames";
    }
}

}  // namespace

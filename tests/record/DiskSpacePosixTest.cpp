// The figure a recording on a small tmpfs gives, in WAV, MP3 and FLAC, while the recording
// itself goes on as before.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "capture/NoWaveInDevices.h"
#include "record/DiskSpace.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;

using qh::CNoWaveInDevices;

namespace {

using qh::diskspace::LeftText;

// A 6 MiB tmpfs: the figure is the free space at the format's rate, it falls as the file
// grows, and the file is exactly what it would be anywhere else.
class DiskSpaceOnTmpfs : public ::testing::Test {
protected:
    void SetUp() override {
        if (mount("tmpfs", dir.Path().c_str(), "tmpfs", 0, "size=6m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root): " << std::strerror(errno);
        mounted = true;
        ASSERT_TRUE(rec.InitState());
    }
    void TearDown() override {
        if (mounted) {
            rec.StopRecording();
            umount2(dir.Path().c_str(), MNT_DETACH);
        }
    }
    double FreeSeconds(double bytesPerSecond) {
        struct statvfs st {};
        EXPECT_EQ(statvfs(dir.Path().c_str(), &st), 0);
        return static_cast<double>(st.f_bavail) * st.f_frsize / bytesPerSecond;
    }
    void Blocks(int n) {
        for (int i = 0; i < n; ++i) {
            qh::test::FillCounting(rec.m_pfBlock, 2048, next);
            int frames = 2048;
            CRecorderState::ProcessBlock(&rec, &frames);
            next += 2048;
        }
        qh::test::WaitForWriter(rec);
    }

    qh::test::CScratchFolder dir;
    bool mounted = false;
    CNoWaveInDevices driver;
    qh::test::CTestRecorder rec{driver, qh::test::kBlockByBlock};
    std::uint64_t next = 0;
};

TEST_F(DiskSpaceOnTmpfs, WavFigureFallsAsTheFileGrows) {
    EXPECT_LT(rec.SecondsLeftOnDisk(), 0.0);  // not recording: no figure
    ASSERT_EQ(rec.StartRecording(dir.File("take").c_str()), CRecorderState::StartResult::Started);
    const double atStart = rec.SecondsLeftOnDisk();
    EXPECT_NEAR(atStart, FreeSeconds(176400), 0.01);
    EXPECT_NEAR(atStart, 6.0 * 1024 * 1024 / 176400, 0.5);  // about 35.7 s
    EXPECT_LT(atStart, qh::diskspace::kWarnSeconds);
    Blocks(100);  // 4.6 s, 800 KiB
    const double later = rec.SecondsLeftOnDisk();
    EXPECT_NEAR(atStart - later, 100 * 2048 / 44100.0, 0.2);
    EXPECT_EQ(rec.StopRecording(), 100 * 2048);
    EXPECT_LT(rec.SecondsLeftOnDisk(), 0.0);
    const auto pcm = qh::test::Samples16(qh::test::ReadBytes(dir.File("take.wav")), 44);
    std::uint64_t k0 = 1;
    std::string why;
    EXPECT_EQ(pcm.size(), 2u * 100 * 2048);
    EXPECT_TRUE(qh::test::IsCountingRun(pcm, &k0, &why)) << why;
    EXPECT_EQ(k0, 0u);
}

TEST_F(DiskSpaceOnTmpfs, Mp3FigureUsesItsBitRate) {
    const std::string lib = qh::test::BinDir() + "/lame_enc.so";
    ASSERT_EQ(rec.m_encoder.Load(lib.c_str()), 0);
    ASSERT_EQ(rec.m_encoder.Init(44100, 128, 2), 0);
    rec.m_nMp3Bitrate = 128;
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    ASSERT_EQ(rec.StartRecording(dir.File("take").c_str()), CRecorderState::StartResult::Started);
    // 6 MiB at 16 000 bytes a second: about 6 min 33 s, under the warning's 10 minutes.
    const double left = rec.SecondsLeftOnDisk();
    EXPECT_NEAR(left, FreeSeconds(16000), 0.01);
    EXPECT_NEAR(left, 393, 3);
    EXPECT_EQ(LeftText(left).substr(0, 6), "6 min ");
}

// FLAC's size follows the sound: before a second is written the figure is WAV's (at least that
// much is left), then it follows the rate the file has really grown at.
TEST_F(DiskSpaceOnTmpfs, FlacFigureFollowsTheRateWritten) {
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatFlac];
    ASSERT_EQ(rec.StartRecording(dir.File("take").c_str()), CRecorderState::StartResult::Started);
    EXPECT_NEAR(rec.SecondsLeftOnDisk(), FreeSeconds(176400), 0.01);
    Blocks(10);  // under a second
    EXPECT_NEAR(rec.SecondsLeftOnDisk(), FreeSeconds(176400), 0.01);
    Blocks(100);
    const double left = rec.SecondsLeftOnDisk();
    // The counting signal packs tight: far more time than at WAV's rate, as the file shows.
    const double bytes = static_cast<double>(std::filesystem::file_size(dir.File("take.flac")));
    const double seconds = (rec.m_nFramesWritten.load() - 4096) / 44100.0;
    EXPECT_GT(left, 5 * FreeSeconds(176400));
    EXPECT_NEAR(left, FreeSeconds((bytes - 8192 - 4 - 38 - 100) / seconds), 0.1 * left);
    EXPECT_EQ(rec.StopRecording(), 110 * 2048);
}

}  // namespace

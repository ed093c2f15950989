// A hands-free recording on a disk that fills up (a small tmpfs, root only): the recorder
// stops, every file it wrote is finished, and the message names them all.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/record/TakeRecordingFixture.h"

namespace {

using TakeRecordingPosixTest = qh::test::CTakeRecordingFixture;
constexpr std::int64_t kRate = qh::test::kTakeRate;

TEST_F(TakeRecordingPosixTest, AFullDiskStopsTheArmedRecorderNamingEveryFile) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string small = dir / "small";
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    struct SUnmount {
        std::string path;
        ~SUnmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};

    qh::takes::STakeSettings takes;
    takes.bStartOnSound = true;
    takes.nReleaseSeconds = 1;
    Init(takes, 0);
    const std::string base = small + "/Song.wav";
    ASSERT_EQ(rec.StartRecording(base.c_str()), qh::CRecordingCore::StartResult::Started);
    // A short take (2.5 s, about 440 kB), then one that cannot fit in what is left.
    const std::int64_t b1 = 2 * kRate, e1 = b1 + kRate / 2;
    const std::int64_t b2 = e1 + 4 * kRate;
    Blocks(20 * kRate / qh::test::kTakeBlock,
           [&](std::int64_t k) { return (k >= b1 && k < e1) || k >= b2; });
    EXPECT_EQ(rec.m_bRecording.load(), 0) << "the full disk did not stop the recorder";
    rec.StopRecording();
    const std::vector<std::string> reasons = rec.StopReasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find("Files written: " + base + ", " + small + "/Song-2.wav."),
              std::string::npos)
        << reasons[0];
    // Both files are finished WAVs: their headers agree with what they hold.
    for (const char* name : {"Song.wav", "Song-2.wav"}) {
        const std::vector<unsigned char> bytes = qh::test::ReadBytes(small + "/" + name);
        ASSERT_GE(bytes.size(), 44u) << name;
        std::uint32_t data = 0;
        std::memcpy(&data, bytes.data() + 40, 4);
        EXPECT_EQ(data, bytes.size() - 44) << name;
    }
    EXPECT_EQ(File("small/Song.wav").size(),
              static_cast<std::size_t>(2 * (e1 + kRate - (b1 - kRate))));
}

}  // namespace

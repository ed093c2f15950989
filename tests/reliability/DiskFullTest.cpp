// Disk full: writes that start failing mid-recording, three ways: a small tmpfs that fills up
// (root only), a file size limit with SIGXFSZ ignored, and a file that turns into /dev/full
// (every write refused from then on). The probe process stays up: the recording stops, the
// file is finished and read by sox, ffprobe and Python's wave with exactly the frames that
// reached it, the user is told why, and a second recording afterwards works. A FLAC recording
// on a disk that fills up is cut to its last whole frame, and the count told is what decodes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/reliability/ReliabilitySupport.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/FlacCheck.h"
#include "tests/support/RecordProbeProcess.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WavCheck.h"
#include "tests/support/WavReaders.h"

namespace {

using qh::test::CScratchFolder;

// A tmpfs of the given size mounted on a fresh folder for the life of the object.
class CSmallTmpfs {
public:
    bool Mount(const std::string& dir, const char* size, std::string* why) {
        if (geteuid() != 0) {
            *why = "mounting a tmpfs needs root";
            return false;
        }
        mkdir(dir.c_str(), 0700);
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0) {
            *why = std::string("mount -t tmpfs refused: ") + std::strerror(errno);
            return false;
        }
        m_dir = dir;
        return true;
    }
    ~CSmallTmpfs() {
        if (!m_dir.empty())
            umount2(m_dir.c_str(), MNT_DETACH);
    }

private:
    std::string m_dir;
};

TEST(DiskFull, WritesFailingMidRecordingEndItCleanlyAndTheProgramGoesOn) {
    CScratchFolder dir;
    CSmallTmpfs tmpfs;
    std::string why;
    const bool haveTmpfs = tmpfs.Mount(dir.File("small"), "256k", &why);
    const struct {
        const char* what;
        std::string base;
        std::vector<std::string> options;
        const char* reason;  // in what the user is told
    } cases[] = {
        {"tmpfs", dir.File("small/full"), {}, "No space left on device"},
        {"file size limit", dir.File("limited"), {"--fsize", "300001"}, "File too large"},
        {"/dev/full", dir.File("refused"), {"--full-after", "40000"}, "No space left on device"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string again = dir.File("again" + std::to_string(n++));
        if (c.options.empty() && !haveTmpfs) {
            std::printf("disk full: tmpfs case skipped: %s\n", why.c_str());
            continue;
        }
        const std::string file = c.base + ".wav";
        std::vector<std::string> args = {c.base};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--again", again});
        const qh::test::ProbeResult run = qh::test::CRecordProbe::Run(args);
        ASSERT_TRUE(run.ExitedCleanly())
            << run.waitStatus << " " << ::testing::PrintToString(run.lines);

        // Told, in words that say what happened and what was kept.
        const std::string hook = run.Find("hook");
        EXPECT_NE(hook.find(c.reason), std::string::npos) << hook;
        EXPECT_NE(hook.find(file), std::string::npos) << hook;
        EXPECT_NE(hook.find("The recording was stopped"), std::string::npos) << hook;
        EXPECT_NE(hook.find("were saved"), std::string::npos) << hook;

        // Finished with exactly the frames on disk: what the recorder counted, or, for the
        // descriptor turned into /dev/full, what had reached the file by then.
        qh::test::CCountingCheck check;
        qh::test::WavFacts facts;
        EXPECT_TRUE(qh::test::CheckWav(file, qh::test::WavEnd::Exact, &check, &facts, &why)) << why;
        const long frames = static_cast<long>(facts.frames);
        EXPECT_GT(frames, 2048);
        const std::string fullAt = run.Find("full-at");
        if (!fullAt.empty())
            EXPECT_EQ(std::to_string(frames), fullAt);
        else
            EXPECT_EQ(run.Find("stopped"), std::to_string(frames));
        EXPECT_EQ(qh::test::ReadersDisagree(file, static_cast<std::uint64_t>(frames)), "");

        // Still working: the next recording is whole.
        const long next = std::atol(run.Find("again").c_str());
        EXPECT_GE(next, 20480);
        // Capture ran on between the two: the next recording starts anywhere in the count.
        qh::test::CCountingCheck nextCheck(qh::test::CCountingCheck::Start::AnyStart);
        EXPECT_TRUE(qh::test::CheckWav(again + ".wav", qh::test::WavEnd::Exact, &nextCheck, &facts,
                                       &why))
            << why;
        EXPECT_EQ(facts.frames, static_cast<std::uint64_t>(next));
        EXPECT_EQ(qh::test::ReadersDisagree(again + ".wav", static_cast<std::uint64_t>(next)), "");
    }
}

TEST(DiskFull, AFullDiskCutsAFlacRecordingToItsWholeFramesAndTellsWhatDecodes) {
    CScratchFolder dir;
    CSmallTmpfs tmpfs;
    std::string why;
    const bool haveTmpfs = tmpfs.Mount(dir.File("small"), "160k", &why);
    const struct {
        const char* what;
        std::string base;
        std::vector<std::string> options;
        const char* reason;
    } cases[] = {
        {"tmpfs", dir.File("small/full"), {}, "No space left on device"},
        // Limits that fall inside the header's padding, and deep into the frames.
        {"file size limit in the header", dir.File("early"), {"--fsize", "5000"}, nullptr},
        {"file size limit", dir.File("limited"), {"--fsize", "150001"}, "File too large"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.options.empty() && !haveTmpfs) {
            std::printf("disk full: tmpfs case skipped: %s\n", why.c_str());
            continue;
        }
        const std::string again = dir.File("again" + std::to_string(n++));
        const std::string file = c.base + ".flac";
        std::vector<std::string> args = {c.base, "--flac"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"--again", again});
        const qh::test::ProbeResult run = qh::test::CRecordProbe::Run(args);
        if (c.reason == nullptr) {
            // The file could not even be begun: it is not left behind, and the user is told.
            EXPECT_NE(run.waitStatus, 0) << ::testing::PrintToString(run.lines);
            EXPECT_FALSE(qh::test::Exists(file));
            continue;
        }
        ASSERT_TRUE(run.ExitedCleanly())
            << run.waitStatus << " " << ::testing::PrintToString(run.lines);
        const std::string hook = run.Find("hook");
        EXPECT_NE(hook.find(c.reason), std::string::npos) << hook;
        EXPECT_NE(hook.find(file), std::string::npos) << hook;
        EXPECT_NE(hook.find("The recording was stopped"), std::string::npos) << hook;

        qh::test::CCountingCheck check;
        qh::test::FlacFacts facts;
        EXPECT_TRUE(qh::test::CheckFlac(file, qh::test::FlacEnd::MayBeCut,
                                        qh::test::Feeding(check), &facts, &why))
            << why;
        EXPECT_FALSE(facts.cutShort) << "ends on a whole frame";
        EXPECT_GT(facts.frames, 2048u);
        EXPECT_EQ(run.Find("stopped"), std::to_string(facts.frames));
        EXPECT_EQ(qh::test::FlacToolsDisagree(file, facts.frames), "");
        int tested = -1;
        qh::test::RunCommand("flac -t -s '" + file + "' 2>/dev/null", &tested);
        EXPECT_EQ(tested, 0);

        // Still working: the next recording is whole and finished.
        const long next = std::atol(run.Find("again").c_str());
        EXPECT_GE(next, 20480);
        qh::test::CCountingCheck nextCheck(qh::test::CCountingCheck::Start::AnyStart);
        EXPECT_TRUE(qh::test::CheckFlac(again + ".flac", qh::test::FlacEnd::Finished,
                                        qh::test::Feeding(nextCheck), &facts, &why))
            << why;
        EXPECT_EQ(facts.frames, static_cast<std::uint64_t>(next));
    }
}

}  // namespace

// Disk full: writes that start failing mid-recording, three ways: a small tmpfs that fills up
// (root only), a file size limit with SIGXFSZ ignored, and a file that turns into /dev/full
// (every write refused from then on). The probe process stays up: the recording stops, the
// file is finished and read by sox, ffprobe and Python's wave with exactly the frames that
// reached it, the user is told why, and a second recording afterwards works.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/record/RecordTestSupport.h"
#include "tests/reliability/ReliabilitySupport.h"

namespace {

using qh::test::ScratchDir;

struct ProbeRun {
    int status = -1;
    std::vector<std::string> lines;
    std::string Find(const std::string& key) const {
        for (const auto& l : lines)
            if (l.rfind(key + " ", 0) == 0)
                return l.substr(key.size() + 1);
        return "";
    }
};

ProbeRun RunProbe(const std::string& args) {
    ProbeRun r;
    const std::string out =
        qh::test::RunCommand(qh::test::BinDir() + "/reliability_probe " + args, &r.status);
    std::size_t from = 0;
    for (std::size_t eol; (eol = out.find('\n', from)) != std::string::npos; from = eol + 1)
        r.lines.push_back(out.substr(from, eol - from));
    return r;
}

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
    ScratchDir dir;
    CSmallTmpfs tmpfs;
    std::string why;
    const bool haveTmpfs = tmpfs.Mount(dir.File("small"), "256k", &why);
    const struct {
        const char* what;
        std::string base;
        std::string options;
        const char* reason;  // in what the user is told
    } cases[] = {
        {"tmpfs", dir.File("small/full"), "", "No space left on device"},
        {"file size limit", dir.File("limited"), "--fsize 300001", "File too large"},
        {"/dev/full", dir.File("refused"), "--full-after 40000", "No space left on device"},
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
        const ProbeRun run = RunProbe("'" + c.base + "' " + c.options + " --again '" + again + "'");
        ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.lines);

        // Told, in words that say what happened and what was kept.
        const std::string hook = run.Find("hook");
        EXPECT_NE(hook.find(c.reason), std::string::npos) << hook;
        EXPECT_NE(hook.find(file), std::string::npos) << hook;
        EXPECT_NE(hook.find("The recording was stopped"), std::string::npos) << hook;
        EXPECT_NE(hook.find("were saved"), std::string::npos) << hook;

        // Finished with exactly the frames on disk: what the recorder counted, or, for the
        // descriptor turned into /dev/full, what had reached the file by then.
        const auto bytes = qh::test::ReadBytes(file);
        ASSERT_GE(bytes.size(), 44u);
        const long frames = (static_cast<long>(bytes.size()) - 44) / 4;
        EXPECT_EQ(bytes.size(), 44u + 4u * frames);
        EXPECT_EQ(qh::test::Le32(bytes, 40), 4u * frames);
        EXPECT_EQ(qh::test::Le32(bytes, 4), 4u * frames + 36);
        EXPECT_GT(frames, 2048);
        const std::string fullAt = run.Find("full-at");
        if (!fullAt.empty())
            EXPECT_EQ(std::to_string(frames), fullAt);
        else
            EXPECT_EQ(run.Find("stopped"), std::to_string(frames));
        EXPECT_EQ(qh::test::ReadersDisagree(file, static_cast<std::uint64_t>(frames)), "");
        qh::test::CCountingCheck check;
        std::uint64_t checked = 0;
        EXPECT_TRUE(qh::test::CheckWavFile(file, check, &checked, &why)) << why;

        // Still working: the next recording is whole.
        const long next = std::atol(run.Find("again").c_str());
        EXPECT_GE(next, 20480);
        EXPECT_EQ(qh::test::ReadBytes(again + ".wav").size(), 44u + 4u * next);
        EXPECT_EQ(qh::test::ReadersDisagree(again + ".wav", static_cast<std::uint64_t>(next)), "");
    }
}

}  // namespace

// What the writer counts as taken on POSIX file systems: locked files, fifos, dangling links.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "record/WavWriter.h"
#include "tests/support/ScratchFolder.h"

using qh::CWavWriter;

namespace {

using qh::test::CScratchFolder;

TEST(WavWriter, FileExistsCountsAnythingAtThePath) {
    CScratchFolder dir;
    { std::ofstream(dir.File("plain")) << "x"; }
    { std::ofstream(dir.File("locked")) << "x"; }
    chmod(dir.File("locked").c_str(), 0);
    std::filesystem::create_directory(dir.File("folder"));
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);  // opening it to read would block
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
    const struct {
        const char* name;
        bool exists;
    } cases[] = {{"plain", true},    {"locked", true},  {"folder", true},    {"fifo", true},
                 {"dangling", true}, {"absent", false}, {"plain/sub", false}};
    for (const auto& c : cases)
        EXPECT_EQ(CWavWriter::FileExists(dir.File(c.name).c_str()), c.exists) << c.name;
}

}  // namespace

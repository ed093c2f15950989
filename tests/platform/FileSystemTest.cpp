// The file calls each system implements for the writers: positioned writes that leave the
// stream where it was, dropping a stream's unwritten buffer, exclusive creation, and UTF-8 names
// that reach the disk as the same characters.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "tests/support/TestPlatform.h"

namespace {

namespace fs = std::filesystem;
using qh::platform::OpenFile;

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(fs::u8path(dir), ec);
    }
    std::string File(const char* name) const { return dir + "/" + name; }
    static std::string Read(const std::string& path) {
        std::ifstream in(fs::u8path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir = qh::test::MakeScratchDir("qh-platform");
};

TEST_F(FileSystemTest, PositionedWritesAndReadsLeaveTheStreamWhereItWas) {
    FILE* f = OpenFile(File("a.bin").c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("0123456789", 1, 10, f), 10u);
    ASSERT_EQ(std::fflush(f), 0);
    EXPECT_TRUE(qh::platform::WriteAt(f, "AB", 2, 2));
    char two[3] = {};
    EXPECT_TRUE(qh::platform::ReadAt(f, two, 2, 8));
    EXPECT_STREQ(two, "89");
    EXPECT_FALSE(qh::platform::ReadAt(f, two, 2, 20)) << "past the end";
    // The stream carries on at its own end, not after the positioned write.
    ASSERT_EQ(std::fwrite("xyz", 1, 3, f), 3u);
    ASSERT_EQ(std::fflush(f), 0);
    EXPECT_EQ(qh::platform::FileSize(f), 13);
    EXPECT_TRUE(qh::platform::IsRegularFile(f));
    EXPECT_TRUE(qh::platform::Truncate(f, 11));
    EXPECT_EQ(qh::platform::FileSize(f), 11);
    ASSERT_EQ(std::fwrite("!", 1, 1, f), 1u);
    ASSERT_EQ(std::fclose(f), 0);
    // Written at the stream's position (13), so the cut leaves a gap of zeros.
    EXPECT_EQ(Read(File("a.bin")), std::string("01AB456789x\0\0!", 14));
}

TEST_F(FileSystemTest, DiscardedBufferNeverReachesTheFile) {
    FILE* f = OpenFile(File("b.bin").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<char> buffer(4096);
    ASSERT_EQ(std::setvbuf(f, buffer.data(), _IOFBF, buffer.size()), 0);
    ASSERT_EQ(std::fwrite("kept", 1, 4, f), 4u);
    ASSERT_EQ(std::fflush(f), 0);
    ASSERT_EQ(std::fwrite("dropped", 1, 7, f), 7u);
    qh::platform::DiscardBuffered(f);
    ASSERT_EQ(std::fwrite("-after", 1, 6, f), 6u);
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_EQ(Read(File("b.bin")), "kept-after");
}

TEST_F(FileSystemTest, ExclusiveCreationAndRemoval) {
    const std::string path = File("c.wav");
    FILE* f = OpenFile(path.c_str(), "wbx");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite("1", 1, 1, f), 1u);
    std::fclose(f);
    errno = 0;
    EXPECT_EQ(OpenFile(path.c_str(), "wbx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read(path), "1") << "a refused exclusive open leaves the file alone";
    EXPECT_TRUE(qh::platform::PathExists(path.c_str()));
    EXPECT_TRUE(qh::platform::RemoveFile(path.c_str()));
    EXPECT_FALSE(qh::platform::PathExists(path.c_str()));
    EXPECT_FALSE(qh::platform::PathExists(File("missing/c.wav").c_str()));
    EXPECT_FALSE(qh::platform::RemoveFile(path.c_str()));
    EXPECT_EQ(OpenFile(File("missing/c.wav").c_str(), "wb"), nullptr);
}

// Names outside ASCII (accents, CJK, a character beyond the basic plane) are the same file for
// our calls and for the standard library's wide-aware paths.
TEST_F(FileSystemTest, Utf8NamesAreTheSameCharactersOnDisk) {
    for (const char* name : {u8"Chanson d\u2019\u00E9t\u00E9.wav", u8"\u58F0\u97F3.wav",
                             u8"\U0001F3B5.wav"}) {
        const std::string path = File(name);
        FILE* f = OpenFile(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << name;
        std::fclose(f);
        EXPECT_TRUE(fs::exists(fs::u8path(path))) << name;
        EXPECT_TRUE(qh::platform::PathExists(path.c_str())) << name;
        bool listed = false;
        for (const auto& entry : fs::directory_iterator(fs::u8path(dir)))
            listed = listed || entry.path().filename().u8string() == name;
        EXPECT_TRUE(listed) << name;
    }
}

}  // namespace

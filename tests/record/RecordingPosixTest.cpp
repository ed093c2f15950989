// Recording start against what POSIX file systems can hold at a path: FIFOs and dangling links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/record/RecordingControlFixture.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/WavCheck.h"

using qh::CRecorderState;

using qh::test::RecordingControlTest;

namespace {

using qh::test::ReadBytes;

// What is at the path decides whether the user is asked: only what a recording would replace
// (a file, a FIFO), never a folder or a dangling link. A FIFO nobody reads is refused at once
// instead of blocking the open; every failed open names the system's reason.
TEST_F(RecordingControlTest, WhatIsAtThePathDecidesTheQuestionAndTheMessage) {
    { std::ofstream(dir.File("plain.wav")) << "old"; }
    std::filesystem::create_directory(dir.File("box.wav"));
    ASSERT_EQ(symlink(dir.File("target.wav").c_str(), dir.File("link.wav").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo.wav").c_str(), 0600), 0);
    const struct {
        const char* name;
        bool asked;
        CRecorderState::StartResult result;
        const char* message;  // "" = none
    } cases[] = {
        {"plain", true, CRecorderState::StartResult::Started, ""},
        {"box", false, CRecorderState::StartResult::OpenFailed,
         "Unable to open file, verify your path (Is a directory)."},
        {"link", false, CRecorderState::StartResult::Started, ""},
        {"fifo", true, CRecorderState::StartResult::OpenFailed,
         "Unable to open file, verify your path (No such device or address)."},
    };
    rec.answerYes = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec.asked.clear();
        rec.messages.clear();
        // Should the open block after all, a reader frees it and the case fails instead of
        // hanging the test.
        std::atomic<bool> returned{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 300 && !returned; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!returned) {
                ADD_FAILURE() << "the open blocked";
                const int fd = open(dir.File("fifo.wav").c_str(), O_RDONLY | O_NONBLOCK);
                while (!returned)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                close(fd);
            }
        });
        const auto result = rec.StartRecording(dir.File(c.name).c_str());
        returned = true;
        watchdog.join();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(rec.asked.size(), c.asked ? 1u : 0u);
        if (*c.message == '\0') {
            EXPECT_TRUE(rec.messages.empty());
        } else {
            ASSERT_EQ(rec.messages.size(), 1u);
            EXPECT_EQ(rec.messages[0], c.message);
        }
        rec.StopRecording();
    }
    // The dangling link's target is where that recording went.
    EXPECT_EQ(ReadBytes(dir.File("target.wav")).size(), 44u);
}

}  // namespace

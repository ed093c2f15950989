// The bridge against a fake encoder library that copies its input: exact chunking, the
// configuration bytes, the end of each recording's stream, and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "capture/NoWaveInDevices.h"
#include "platform/SharedLibrary.h"
#include "record/Mp3Encoder.h"
#include "tests/record/FakeEncoderControl.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestRecorder.h"
#include "tests/support/ToldTexts.h"
#include "tests/support/WavCheck.h"

using qh::CMp3Encoder;
using qh::CRecorderState;

using qh::test::FakeEncoderControl;
using qh::test::FakeEncoderControlFn;

using qh::CNoWaveInDevices;

namespace {

using qh::test::ReadBytes;
using qh::test::Samples16;
using qh::test::CScratchFolder;

class Mp3EncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = qh::test::LibraryInBinDir("fake_enc");
        handle = qh::platform::OpenLibrary(path.c_str());
        ASSERT_NE(handle, nullptr) << path;
        auto fn = reinterpret_cast<FakeEncoderControlFn>(
            qh::platform::LibrarySymbol(handle, "fakeEncoderControl"));
        ASSERT_NE(fn, nullptr);
        control = fn();
        *control = FakeEncoderControl{};
        block.resize(2 * 2048);
    }
    void TearDown() override {
        if (handle != nullptr)
            qh::platform::CloseLibrary(handle);
    }

    void Ready(std::uint32_t chunkFrames) {
        control->chunkFrames = chunkFrames;
        ASSERT_EQ(enc.Load(path.c_str()), 0);
        ASSERT_EQ(enc.Init(44100, 128, 2), 0);
        ASSERT_EQ(enc.IsReady(), 1);
    }

    // Frame i of block n carries k = (n × 2048 + i) mod 30000, which no nearby frame shares:
    // (k + 1) / 32768 on the left, its negation on the right. Times 32767 that is
    // k + 1 − (k + 1) / 32768, just above k, so the chunks must hold k and −k; a conversion
    // that rounded, or scaled by 32768, would give k + 1 for many of them.
    static int FrameValue(int n, int i) { return (n * 2048 + i) % 30000; }
    void FillBlock(int n) {
        for (int i = 0; i < 2048; ++i) {
            block[2 * i] = static_cast<float>(FrameValue(n, i) + 1) / 32768.0f;
            block[2 * i + 1] = -block[2 * i];
        }
    }
    static std::vector<std::int16_t> Expected(int firstBlock, int blocks) {
        std::vector<std::int16_t> v;
        for (int n = firstBlock; n < firstBlock + blocks; ++n)
            for (int i = 0; i < 2048; ++i) {
                v.push_back(static_cast<std::int16_t>(FrameValue(n, i)));
                v.push_back(static_cast<std::int16_t>(-FrameValue(n, i)));
            }
        return v;
    }

    std::string path;
    void* handle = nullptr;
    FakeEncoderControl* control = nullptr;
    CMp3Encoder enc;
    std::vector<float> block;
    CScratchFolder dir;
};

TEST_F(Mp3EncoderTest, LoadFailuresKeepNoHandle) {
    EXPECT_EQ(enc.Load(qh::test::LibraryInBinDir("no_such_enc").c_str()), -1);
    // never looked up on the library search path
    EXPECT_EQ(enc.Load((std::string("fake_enc") + qh::platform::kLibrarySuffix).c_str()), -1);
    EXPECT_EQ(enc.m_hLib, nullptr);

    const std::string incomplete = qh::test::LibraryInBinDir("fake_enc_incomplete");
    EXPECT_EQ(enc.Load(incomplete.c_str()), -2);
    EXPECT_EQ(enc.m_hLib, nullptr);
    EXPECT_EQ(enc.m_pfnInitStream, nullptr);
    EXPECT_EQ(enc.m_pfnWriteVBRHeader, nullptr);
    // Released: the process no longer holds it.
    EXPECT_FALSE(qh::test::LibraryIsLoaded(incomplete));
    EXPECT_EQ(enc.Init(44100, 128, 2), -1);
    EXPECT_EQ(enc.IsReady(), 0);

    // The real library is found beside the running executable.
    char def[1100];
    ASSERT_TRUE(CMp3Encoder::DefaultLibraryPath(def, sizeof(def)));
    EXPECT_EQ(std::string(def), qh::test::LibraryInBinDir("lame_enc"));
}

TEST_F(Mp3EncoderTest, InitWritesTheConfigurationBytes) {
    const struct {
        int channels;
        std::uint32_t mode;
    } cases[] = {{2, 1}, {1, 3}, {3, 0}};
    for (const auto& c : cases) {
        CMp3Encoder e;
        ASSERT_EQ(e.Load(path.c_str()), 0);
        EXPECT_EQ(control->versionCalls, 1);
        control->versionCalls = 0;
        ASSERT_EQ(e.Init(44100, 256, c.channels), 0);
        unsigned char expected[331] = {};
        auto put = [&](int pos, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                expected[pos + i] = static_cast<unsigned char>(v >> 8 * i);
        };
        put(0, 256);
        put(4, 1);
        put(8, 331);
        put(12, 44100);
        put(20, c.mode);
        put(24, 256);
        put(32, 2);
        put(36, 1);
        put(60, 1);
        put(84, 1);
        EXPECT_EQ(std::memcmp(control->config, expected, 331), 0) << c.channels << " channels";
        EXPECT_EQ(std::memcmp(&e.m_config, expected, 331), 0);
    }
}

TEST_F(Mp3EncoderTest, RefusedSettingsLeaveTheBridgeNotReady) {
    control->failInitAt = 1;
    ASSERT_EQ(enc.Load(path.c_str()), 0);
    EXPECT_EQ(enc.Init(44100, 128, 2), -2);
    EXPECT_EQ(enc.m_nInitResult, 2u);
    EXPECT_EQ(enc.IsReady(), 0);
}

// Chunks of 1536 frames from blocks of 2048: the calls encode 1, 1 and 2 chunks and leave 512,
// 1024 and 0 frames; with 4096, the first call encodes nothing and the second exactly one.
TEST_F(Mp3EncoderTest, ChunkingFollowsTheLibrarysCount) {
    const struct {
        std::uint32_t chunk;
        int calls[3];
        int buffered[3];
    } cases[] = {{1536, {1, 2, 4}, {512, 1024, 0}}, {4096, {0, 1, 1}, {2048, 0, 2048}}};
    for (const auto& c : cases) {
        *control = FakeEncoderControl{};
        CMp3Encoder e;
        control->chunkFrames = c.chunk;
        ASSERT_EQ(e.Load(path.c_str()), 0);
        ASSERT_EQ(e.Init(44100, 128, 2), 0);
        const std::string out = dir.File("chunks" + std::to_string(c.chunk));
        FILE* f = std::fopen(out.c_str(), "wb");
        for (int n = 0; n < 3; ++n) {
            FillBlock(n);
            ASSERT_EQ(e.Encode(f, block.data(), 2048), 0);
            EXPECT_EQ(control->encodeCalls, c.calls[n]) << c.chunk << " call " << n;
            EXPECT_EQ(e.m_nBufferedFrames, c.buffered[n]) << c.chunk << " call " << n;
        }
        std::fclose(f);
        for (int k = 0; k < control->encodeCalls; ++k)
            EXPECT_EQ(control->encodeSamples[k], 2 * c.chunk);  // frames × channels values
        // The chunks hold the blocks' samples in order, nothing lost, nothing doubled.
        const auto expected = Expected(0, 3);
        const auto got = Samples16(ReadBytes(out), 0);
        ASSERT_EQ(got.size(), 2u * c.chunk * control->encodeCalls);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    }
}

// The end of a recording: the buffered rest and the flush go into the file, then the tag, then
// a fresh stream, so the next recording starts clean.
TEST_F(Mp3EncoderTest, EachRecordingIsAWholeStream) {
    Ready(1536);
    const std::string first = dir.File("first.mp3");
    FILE* f = std::fopen(first.c_str(), "wb");
    FillBlock(0);
    ASSERT_EQ(enc.Encode(f, block.data(), 2048), 0);  // one chunk, 512 frames wait
    ASSERT_EQ(enc.Finish(f), 0);
    std::fclose(f);
    ASSERT_EQ(enc.EndStream(first.c_str()), 0);

    EXPECT_EQ(control->encodeCalls, 2);
    EXPECT_EQ(control->encodeSamples[1], 2u * 512);
    EXPECT_EQ(control->deinitCalls, 1);
    EXPECT_EQ(control->tagCalls, 1);
    EXPECT_EQ(std::string(control->tagPath), first);
    const auto bytes = ReadBytes(first);
    EXPECT_EQ(control->tagFileSize, static_cast<long>(bytes.size()));  // tag after all data
    ASSERT_EQ(bytes.size(), 2048u * 4 + 4);
    const auto expected = Expected(0, 1);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Samples16(bytes, 0).begin()));
    EXPECT_EQ(std::memcmp(bytes.data() + 8192, FakeEncoderControl::kFlushMark, 4), 0);
    EXPECT_EQ(control->closeCalls, 1);
    EXPECT_EQ(control->initCalls, 2);
    EXPECT_EQ(control->openStreams, 1);
    EXPECT_EQ(enc.m_nBufferedFrames, 0);
    EXPECT_EQ(enc.IsReady(), 1);

    const std::string second = dir.File("second.mp3");
    f = std::fopen(second.c_str(), "wb");
    FillBlock(1);
    ASSERT_EQ(enc.Encode(f, block.data(), 2048), 0);
    std::fclose(f);
    const auto e2 = Expected(1, 1);
    const auto got = Samples16(ReadBytes(second), 0);
    ASSERT_EQ(got.size(), 2u * 1536);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), e2.begin()));
}

TEST_F(Mp3EncoderTest, EncoderAndWriteFailuresAreReported) {
    Ready(1024);
    control->failEncodeAt = 3;
    FILE* f = std::fopen(dir.File("fail.mp3").c_str(), "wb");
    FillBlock(0);
    EXPECT_EQ(enc.Encode(f, block.data(), 2048), 0);
    EXPECT_EQ(enc.Encode(f, block.data(), 2048), -1);
    EXPECT_EQ(control->encodeCalls, 3);  // nothing after the failure
    std::fclose(f);

    control->failEncodeAt = 0;
    ASSERT_EQ(enc.EndStream(nullptr), 0);
    EXPECT_EQ(control->tagCalls, 0);
    // A full disk, where the system has a device for one.
    if (const std::string device = qh::test::FullDevicePath(); !device.empty()) {
        FILE* full = std::fopen(device.c_str(), "wb");
        ASSERT_NE(full, nullptr);
        std::setvbuf(full, nullptr, _IONBF, 0);
        EXPECT_EQ(enc.Encode(full, block.data(), 2048), -1);
        std::fclose(full);
    }

    // Full scale and beyond saturate on the way into the chunk.
    f = std::fopen(dir.File("sat.mp3").c_str(), "wb");
    ASSERT_EQ(enc.EndStream(nullptr), 0);
    for (int i = 0; i < 4096; ++i)
        block[i] = (i & 1) ? -1.01f : 1.01f;
    ASSERT_EQ(enc.Encode(f, block.data(), 2048), 0);
    std::fclose(f);
    const auto got = Samples16(ReadBytes(dir.File("sat.mp3")), 0);
    ASSERT_EQ(got.size(), 4096u);
    EXPECT_EQ(got[0], 32767);
    EXPECT_EQ(got[1], -32768);
}

// The recorder's MP3 recordings: stop finishes the stream and tags the file; an encoder error
// ends the recording by itself and the window is told.
TEST_F(Mp3EncoderTest, RecorderFinishesAndAbortsMp3Recordings) {
    CNoWaveInDevices driver;
    qh::test::CTestRecorder rec(driver, qh::test::kBlockByBlock);
    ASSERT_TRUE(rec.InitState());
    control->chunkFrames = 1152;
    ASSERT_EQ(rec.m_encoder.Load(path.c_str()), 0);
    ASSERT_EQ(rec.m_encoder.Init(44100, 128, 2), 0);
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    int frames = 2048;

    ASSERT_EQ(rec.StartRecording(dir.File("a").c_str()), CRecorderState::StartResult::Started);
    // "Set" during the recording changes the path of the next one, not this file's tag.
    std::snprintf(rec.m_szPath, sizeof(rec.m_szPath), "%s", dir.File("next.mp3").c_str());
    for (int n = 0; n < 3; ++n) {
        FillBlock(n);
        std::memcpy(rec.m_pfBlock, block.data(), block.size() * sizeof(float));
        CRecorderState::ProcessBlock(&rec, &frames);
        qh::test::WaitForWriter(rec);  // the block reaches the file
    }
    EXPECT_EQ(rec.m_nFramesWritten, 3 * 2048);
    EXPECT_EQ(rec.StopRecording(), 3 * 2048);
    const auto bytes = ReadBytes(dir.File("a.mp3"));
    ASSERT_EQ(bytes.size(), 3u * 8192 + 4);
    const auto expected = Expected(0, 3);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Samples16(bytes, 0).begin()));
    EXPECT_EQ(control->tagCalls, 1);
    EXPECT_EQ(std::string(control->tagPath), dir.File("a.mp3"));
    EXPECT_EQ(control->tagFileSize, static_cast<long>(bytes.size()));

    control->failEncodeAt = control->encodeCalls + 2;
    ASSERT_EQ(rec.StartRecording(dir.File("b").c_str()), CRecorderState::StartResult::Started);
    for (int n = 0; n < 3; ++n) {
        CRecorderState::ProcessBlock(&rec, &frames);
        qh::test::WaitForWriter(rec);  // the block reaches the file
    }
    EXPECT_EQ(rec.m_bRecording, 0);
    EXPECT_EQ(rec.m_nFramesWritten, 2048);  // the second block failed and does not count
    const auto reasons = rec.StopReasons();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_NE(reasons[0].find("Unable to write to " + dir.File("b.mp3")), std::string::npos)
        << reasons[0];
    EXPECT_EQ(control->tagCalls, 1);  // no tag on a cut file
    EXPECT_EQ(control->openStreams, 1);
    EXPECT_EQ(rec.m_encoder.IsReady(), 1);

    // A full disk: the stream buffer fills, its write fails, the recording ends (where the
    // system has a device for one).
    control->failEncodeAt = 0;
    if (qh::test::FullDevicePath().empty())
        return;
    ASSERT_TRUE(qh::test::LinkToFullDevice(dir.File("full.mp3")));
    rec.answerYes = true;
    ASSERT_EQ(rec.StartRecording(dir.File("full").c_str()), CRecorderState::StartResult::Started);
    for (int n = 0; n < 40 && rec.m_bRecording == 1; ++n) {
        CRecorderState::ProcessBlock(&rec, &frames);
        qh::test::WaitForWriter(rec);  // the block reaches the file
    }
    EXPECT_EQ(rec.m_bRecording, 0);
    ASSERT_EQ(rec.StopReasons().size(), 2u);
    EXPECT_NE(rec.StopReasons()[1].find("No space left on device"), std::string::npos);
}

// The bridge cannot open a fresh stream after a recording: the recording itself is whole, the
// user is told that MP3 is gone, and MP3 is switched off visibly instead of the next recording
// quietly becoming WAV.
// The seconds kept before Record lead an MP3 file too: the encoder gets the kept blocks and
// then the live ones, not a frame missing or twice at the seam.
TEST_F(Mp3EncoderTest, KeptSecondsLeadTheStreamWithoutAGap) {
    CNoWaveInDevices driver;
    qh::test::CTestRecorder rec(driver);
    rec.m_nPreRecordSeconds = 2;
    ASSERT_TRUE(rec.InitState());
    rec.PrepareCapture();
    control->chunkFrames = 1152;
    ASSERT_EQ(rec.m_encoder.Load(path.c_str()), 0);
    ASSERT_EQ(rec.m_encoder.Init(44100, 128, 2), 0);
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    int frames = 2048;
    auto feed = [&](int n) {
        FillBlock(n);
        std::memcpy(rec.m_pfBlock, block.data(), block.size() * sizeof(float));
        CRecorderState::ProcessBlock(&rec, &frames);
    };
    for (int n = 0; n < 60; ++n)
        feed(n);
    ASSERT_EQ(rec.StartRecording(dir.File("kept").c_str()), CRecorderState::StartResult::Started);
    constexpr int kKept = (2 * 44100 + 2047) / 2048;  // whole blocks holding 2 s
    EXPECT_EQ(rec.PreRecordedFrames(), kKept * 2048);
    for (int n = 60; n < 63; ++n)
        feed(n);
    EXPECT_EQ(rec.StopRecording(), (kKept + 3) * 2048);
    const auto bytes = ReadBytes(dir.File("kept.mp3"));
    ASSERT_EQ(bytes.size(), (kKept + 3) * 8192u + 4);
    const auto expected = Expected(60 - kKept, kKept + 3);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), Samples16(bytes, 0).begin()));
}

TEST_F(Mp3EncoderTest, LostStreamIsToldAndNeverSilentlyBecomesWav) {
    CNoWaveInDevices driver;
    qh::test::CTestRecorder rec(driver, qh::test::kBlockByBlock);
    ASSERT_TRUE(rec.InitState());
    ASSERT_EQ(rec.m_encoder.Load(path.c_str()), 0);
    ASSERT_EQ(rec.m_encoder.Init(44100, 128, 2), 0);
    int frames = 2048;
    enum class End { Stop, WriteFails };
    for (End end : {End::Stop, End::WriteFails}) {
        SCOPED_TRACE(end == End::Stop ? "stop" : "write fails");
        if (end == End::WriteFails) {
            // A fresh bridge for the second case.
            ASSERT_EQ(rec.m_encoder.Load(path.c_str()), 0);
            ASSERT_EQ(rec.m_encoder.Init(44100, 128, 2), 0);
            rec.m_bMp3Lost = 0;
        }
        rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
        rec.messages.clear();
        const std::string base = dir.File(end == End::Stop ? "stopped" : "failed");
        ASSERT_EQ(rec.StartRecording(base.c_str()), CRecorderState::StartResult::Started);
        control->failInitAt = control->initCalls + 1;  // no stream after this one
        if (end == End::WriteFails)
            control->failEncodeAt = control->encodeCalls + 2;
        for (int n = 0; n < 3; ++n) {
            CRecorderState::ProcessBlock(&rec, &frames);
            qh::test::WaitForWriter(rec);  // the block reaches the file
        }
        std::string told;
        if (end == End::Stop) {
            EXPECT_EQ(rec.StopRecording(), 3 * 2048);
            ASSERT_EQ(rec.messages.size(), 1u);
            told = rec.messages[0];
            EXPECT_EQ(told, qh::test::told::kMp3Unavailable) << "the file itself is fine";
            EXPECT_EQ(control->tagCalls, 1);
        } else {
            EXPECT_EQ(rec.m_bRecording, 0);
            ASSERT_EQ(rec.StopReasons().size(), 1u);
            told = rec.StopReasons()[0];
            EXPECT_NE(told.find("Unable to write to"), std::string::npos) << told;
        }
        EXPECT_NE(told.find(qh::test::told::kMp3Unavailable), std::string::npos) << told;
        EXPECT_EQ(rec.m_encoder.IsReady(), 0);
        EXPECT_EQ(rec.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
        EXPECT_EQ(rec.m_bMp3Lost, 1);
        control->failInitAt = 0;
        control->failEncodeAt = 0;
    }

    // A choice of MP3 that arrives anyway (a stale setting) is refused with the same words,
    // and nothing is recorded in another format.
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    rec.messages.clear();
    EXPECT_EQ(rec.StartRecording(dir.File("next").c_str()),
              CRecorderState::StartResult::FormatUnavailable);
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0], qh::test::told::kMp3Unavailable);
    EXPECT_EQ(rec.m_pFormat.load(), &qh::kRecordingFormats[qh::kFormatWav]);
    EXPECT_EQ(rec.m_bRecording, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("next.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("next.mp3")));
}

// "New file every" minute in MP3: each file is a stream of its own, finished and tagged (the
// bridge opens a fresh one for the next), and the files' samples joined are the recording's.
TEST_F(Mp3EncoderTest, SplitFilesAreEachAWholeStream) {
    CNoWaveInDevices driver;
    qh::test::CTestRecorder rec(driver, qh::test::kBlockByBlock);
    rec.m_takeSettings.nSplitMinutes = 1;
    ASSERT_TRUE(rec.InitState());
    control->chunkFrames = 1152;
    ASSERT_EQ(rec.m_encoder.Load(path.c_str()), 0);
    ASSERT_EQ(rec.m_encoder.Init(44100, 128, 2), 0);
    rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    rec.PrepareCapture();
    ASSERT_EQ(rec.StartRecording(dir.File("show").c_str()), CRecorderState::StartResult::Started);
    const int blocks = 135 * 44100 / 2048;  // 2 min 15 s: three files
    int frames = 2048;
    for (int n = 0; n < blocks; ++n) {
        FillBlock(n);
        std::memcpy(rec.m_pfBlock, block.data(), block.size() * sizeof(float));
        CRecorderState::ProcessBlock(&rec, &frames);
        if (n % 32 == 31)
            qh::test::WaitForWriter(rec);
    }
    rec.StopRecording();
    std::vector<std::int16_t> joined;
    for (const char* name : {"show.mp3", "show-2.mp3", "show-3.mp3"}) {
        const auto bytes = ReadBytes(dir.File(name));
        ASSERT_GE(bytes.size(), 4u) << name;
        const auto pcm = Samples16(bytes, 0);
        joined.insert(joined.end(), pcm.begin(), pcm.end() - 2);  // less the fake's end mark
    }
    EXPECT_TRUE(joined == Expected(0, blocks)) << joined.size();
    EXPECT_EQ(control->tagCalls, 3);
    EXPECT_EQ(control->openStreams, 1);
    EXPECT_EQ(rec.m_encoder.IsReady(), 1);
}

}  // namespace

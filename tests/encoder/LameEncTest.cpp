// Our encoder library on its own, and MP3 recordings through the bridge checked by mp3val,
// ffmpeg and mpg123: exact length, the tone's spectral SNR, and no sound of one recording in
// the next.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "capture/NoWaveInDevices.h"
#include "encoder/BladeEnc.h"
#include "platform/SharedLibrary.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestRecorder.h"

using qh::CRecorderState;

using qh::CNoWaveInDevices;

namespace {

using qh::test::ReadBytes;
using qh::test::RunCommand;
using qh::test::CScratchFolder;

constexpr double kPi = 3.14159265358979323846;

BE_CONFIG Config(int rate, int bitrate, int mode) {
    BE_CONFIG c = {};
    c.dwConfig = BE_CONFIG_LAME;
    c.dwStructVersion = 1;
    c.dwStructSize = sizeof(BE_CONFIG);
    c.dwSampleRate = static_cast<qh::bladeenc::DWORD>(rate);
    c.nMode = mode;
    c.dwBitrate = static_cast<qh::bladeenc::DWORD>(bitrate);
    c.nPreset = LQP_HIGH_QUALITY;
    c.dwMpegVersion = MPEG1;
    c.bOriginal = 1;
    c.bNoRes = 1;
    return c;
}

class LameEncLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = qh::test::LibraryInBinDir("lame_enc");
        handle = qh::platform::OpenLibrary(path.c_str());
        ASSERT_NE(handle, nullptr) << path;
        BladeEncEntryPoints e;
        ResolveBladeEnc(qh::platform::LibrarySymbol, handle, &e);
        init = e.initStream;
        encode = e.encodeChunk;
        deinit = e.deinitStream;
        close = e.closeStream;
        version = e.version;
        tag = e.writeVBRHeader;
        ASSERT_TRUE(init && encode && deinit && close && version && tag);
    }
    void TearDown() override {
        if (handle != nullptr)
            qh::platform::CloseLibrary(handle);
    }
    void* handle = nullptr;
    BEINITSTREAM init = nullptr;
    BEENCODECHUNK encode = nullptr;
    BEDEINITSTREAM deinit = nullptr;
    BECLOSESTREAM close = nullptr;
    BEVERSION version = nullptr;
    BEWRITEVBRHEADER tag = nullptr;
};

TEST_F(LameEncLibrary, StreamSettingsAndLimits) {
    const struct {
        int rate, bitrate, mode;
        qh::bladeenc::DWORD mpeg;
        BE_ERR result;
    } cases[] = {
        {44100, 128, BE_MP3_MODE_JSTEREO, MPEG1, BE_ERR_SUCCESSFUL},
        {44100, 64, BE_MP3_MODE_MONO, MPEG1, BE_ERR_SUCCESSFUL},
        {48000, 256, BE_MP3_MODE_STEREO, MPEG1, BE_ERR_SUCCESSFUL},
        {22050, 64, BE_MP3_MODE_JSTEREO, MPEG1, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {44100, 128, 7, MPEG1, BE_ERR_INVALID_FORMAT_PARAMETERS},
        {44100, 128, 0, MPEG1, BE_ERR_SUCCESSFUL},
    };
    for (const auto& c : cases) {
        BE_CONFIG cfg = Config(c.rate, c.bitrate, c.mode);
        cfg.dwMpegVersion = c.mpeg;
        qh::bladeenc::DWORD samples = 0, size = 0;
        HBE_STREAM h = 0;
        ASSERT_EQ(init(&cfg, &samples, &size, &h), c.result) << c.rate << " " << c.mode;
        if (c.result != BE_ERR_SUCCESSFUL)
            continue;
        // Frames per chunk, and room for LAME's worst case on one chunk.
        EXPECT_EQ(samples, 1152u);
        EXPECT_EQ(size, 1152u * 5 / 4 + 7200);
        std::vector<short> pcm(2 * 1153, 1000);
        std::vector<qh::bladeenc::BYTE> out(size);
        qh::bladeenc::DWORD bytes = 99;
        const int channels = c.mode == BE_MP3_MODE_MONO ? 1 : 2;
        // More than one chunk would not fit the announced output size.
        EXPECT_EQ(encode(h, 1153 * channels, pcm.data(), out.data(), &bytes),
                  BE_ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(encode(h, 1152 * channels, pcm.data(), out.data(), &bytes), BE_ERR_SUCCESSFUL);
        EXPECT_EQ(deinit(h, out.data(), &bytes), BE_ERR_SUCCESSFUL);
        EXPECT_GT(bytes, 0u);
        EXPECT_EQ(close(h), BE_ERR_SUCCESSFUL);
    }
    BE_CONFIG wrong = Config(44100, 128, 1);
    wrong.dwConfig = 0;
    qh::bladeenc::DWORD samples = 0, size = 0;
    HBE_STREAM h = 0;
    EXPECT_EQ(init(&wrong, &samples, &size, &h), BE_ERR_INVALID_FORMAT);
    wrong = Config(44100, 128, 1);
    wrong.dwStructSize = 100;
    EXPECT_EQ(init(&wrong, &samples, &size, &h), BE_ERR_INVALID_FORMAT);

    // No stream flushed and open: there is no tag to write.
    EXPECT_EQ(tag("/tmp/none.mp3"), BE_ERR_BUFFER_TOO_SMALL);
    BE_VERSION v;
    std::memset(&v, 0xAA, sizeof(v));
    version(&v);
    EXPECT_EQ(v.byDLLMajorVersion, 1);
    EXPECT_EQ(v.byMajorVersion, 3);
    EXPECT_EQ(v.byMinorVersion, 100);
    EXPECT_GE(v.wYear, 2024);
    EXPECT_NE(std::strstr(v.zHomepage, "lame"), nullptr);
}

// Interleaved 16-bit stereo of a decoded file.
std::vector<std::int16_t> Decode(const std::string& command) {
    const std::string raw = RunCommand(command);
    std::vector<std::int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    return s;
}

// Power of frequency f (Hz) over one second of the left channel from frame at, against all
// the rest of the power in that second, in dB. A whole number of cycles: no leakage.
double ToneSnrDb(const std::vector<std::int16_t>& pcm, std::size_t at, double f,
                 double* tonePower = nullptr) {
    const std::size_t n = 44100;
    double a = 0, b = 0, total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = pcm[2 * (at + i)] / 32768.0;
        a += x * std::cos(2 * kPi * f * i / 44100.0);
        b += x * std::sin(2 * kPi * f * i / 44100.0);
        total += x * x;
    }
    const double tone = 2 * (a * a + b * b) / (double(n) * n);
    if (tonePower != nullptr)
        *tonePower = tone;
    return 10 * std::log10(tone / (total / n - tone));
}

// A recorder with the real encoder library beside this executable, at a bit rate.
struct Mp3Recorder {
    explicit Mp3Recorder(int bitrate) {
        EXPECT_TRUE(rec.InitState());
        EXPECT_EQ(rec.m_encoder.Load(), 0);
        EXPECT_EQ(rec.m_encoder.Init(44100, bitrate, 2), 0);
        rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    }

    // Records blocks of a tone (left sine, right cosine) through ProcessBlock; returns the
    // frames of the finished recording.
    int Record(const std::string& base, double f, int blocks) {
        EXPECT_EQ(rec.StartRecording(base.c_str()), CRecorderState::StartResult::Started);
        int frames = 2048;
        for (int n = 0; n < blocks; ++n) {
            for (int i = 0; i < 2048; ++i) {
                const double k = n * 2048.0 + i;
                rec.m_pfBlock[2 * i] = static_cast<float>(0.5 * std::sin(2 * kPi * f * k / 44100));
                rec.m_pfBlock[2 * i + 1] =
                    static_cast<float>(0.4 * std::cos(2 * kPi * f * k / 44100));
            }
            CRecorderState::ProcessBlock(&rec, &frames);
        }
        return rec.StopRecording();
    }

    CNoWaveInDevices driver;
    qh::test::CTestRecorder rec{driver};
};

std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Each recording decodes, with ffmpeg and mpg123 alike, to the frames that went in (within one
// MP3 frame), starts with sound at once, and carries the tone at 30 dB SNR or better.
TEST(Mp3Recording, DecodersReturnTheRecordedLengthAndTone) {
    for (int bitrate : {64, 128, 256}) {
        CScratchFolder dir;
        Mp3Recorder r(bitrate);
        const int frames = r.Record(dir.File("tone"), 1000.0, 44);  // about 2 s
        ASSERT_EQ(frames, 44 * 2048);
        const std::string path = dir.File("tone.mp3");

        int rc = -1;
        const std::string check = RunCommand("mp3val " + Quoted(path) + " 2>&1", &rc);
        EXPECT_EQ(rc, 0) << check;
        // Only the note that the file has no ID3 tags (we write none) may come up.
        std::istringstream lines(check);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("No supported tags") != std::string::npos)
                continue;
            EXPECT_EQ(line.find("WARNING"), std::string::npos) << line;
        }
        EXPECT_NE(check.find("(MPEG 1 Layer III), no tags, CBR"), std::string::npos) << check;

        const auto viaFfmpeg = Decode("ffmpeg -v error -i " + Quoted(path) +
                                      " -f s16le -acodec pcm_s16le -ac 2 -ar 44100 -");
        const auto viaMpg123 = Decode("mpg123 -q -s " + Quoted(path));
        for (const auto* pcm : {&viaFfmpeg, &viaMpg123}) {
            const long decoded = static_cast<long>(pcm->size() / 2);
            EXPECT_NEAR(decoded, frames, 1152) << bitrate << " kbit/s";
            if (decoded < 44100 + 22050)
                continue;
            const double snr = ToneSnrDb(*pcm, 22050, 1000.0);
            EXPECT_GE(snr, 30.0) << bitrate << " kbit/s";
            // No leading silence: the tone is there from the first frames on.
            double early = 0;
            for (int i = 0; i < 576; ++i)
                early += std::pow((*pcm)[2 * i] / 32768.0, 2);
            EXPECT_GT(std::sqrt(early / 576), 0.25) << bitrate << " kbit/s";
        }
    }
}

// Two recordings in a row: the second is a stream of its own, with nothing of the first in it.
TEST(Mp3Recording, NextRecordingHoldsNothingOfThePrevious) {
    CScratchFolder dir;
    Mp3Recorder r(128);
    ASSERT_EQ(r.Record(dir.File("first"), 1000.0, 33), 33 * 2048);  // leaves a partial chunk
    const int frames = r.Record(dir.File("second"), 3000.0, 44);
    ASSERT_EQ(frames, 44 * 2048);
    const auto pcm = Decode("ffmpeg -v error -i " + Quoted(dir.File("second.mp3")) +
                            " -f s16le -acodec pcm_s16le -ac 2 -");
    EXPECT_NEAR(static_cast<long>(pcm.size() / 2), frames, 1152);
    ASSERT_GE(pcm.size() / 2, 44100u + 1000);
    double tone3k = 0, tone1k = 0;
    EXPECT_GE(ToneSnrDb(pcm, 0, 3000.0, &tone3k), 30.0);
    ToneSnrDb(pcm, 0, 1000.0, &tone1k);
    EXPECT_LT(10 * std::log10(tone1k / tone3k), -60.0);
    // The first file, too, is whole: flushed and tagged at its stop.
    const auto first = Decode("mpg123 -q -s " + Quoted(dir.File("first.mp3")));
    EXPECT_NEAR(static_cast<long>(first.size() / 2), 33 * 2048, 1152);
}

// The tag frame is written in place at the stop, through the library's own file calls: the first
// frame carries "Info" with the file's exact size and its number of frames, and nothing was
// appended after the audio (no decoder needed, so this runs on every system).
TEST(Mp3Recording, TagFrameIsWrittenInPlaceAtTheStop) {
    CScratchFolder dir;
    Mp3Recorder r(128);
    ASSERT_EQ(r.Record(dir.File("tagged"), 1000.0, 20), 20 * 2048);
    const auto bytes = ReadBytes(dir.File("tagged.mp3"));
    ASSERT_GT(bytes.size(), 1000u);
    // MPEG 1 Layer III, 128 kbit/s, 44.1 kHz: 417 or 418 bytes a frame, side info of 32 bytes.
    ASSERT_EQ(bytes[0], 0xFF);
    ASSERT_EQ(bytes[1] & 0xE0, 0xE0);
    const std::size_t at = 4 + 32;
    ASSERT_EQ(std::string(bytes.begin() + at, bytes.begin() + at + 4), "Info");
    auto be32 = [&](std::size_t i) {
        return static_cast<std::uint32_t>(bytes[i]) << 24 | bytes[i + 1] << 16 |
               bytes[i + 2] << 8 | bytes[i + 3];
    };
    const std::uint32_t flags = be32(at + 4);
    ASSERT_EQ(flags & 3u, 3u) << "frame count and byte count present";
    const std::uint32_t frames = be32(at + 8);
    EXPECT_EQ(be32(at + 12), bytes.size());
    // The audio frames the tag counts fill the file after the tag frame: about 417.96 bytes each.
    EXPECT_NEAR(static_cast<double>(frames) * 417.96, static_cast<double>(bytes.size()), 420.0);
    EXPECT_NEAR(static_cast<double>(frames) * 1152, 20.0 * 2048, 3 * 1152.0);
}

}  // namespace

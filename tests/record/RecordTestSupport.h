// Helpers shared by the recording tests: a scratch folder, files and commands, the expected
// 16-bit values of the simulated counting signal, and a recorder whose window hooks record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "capture/NoWaveInDevices.h"
#include "platform/SharedLibrary.h"
#include "capture/SimulatedWaveIn.h"
#include "state/RecorderState.h"
#include "record/SampleKernels.h"
#include "tests/support/TestPlatform.h"

namespace qh::test {

class ScratchDir {
public:
    ScratchDir() : path_(MakeScratchDir("qh-record")) {}
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t Le32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Interleaved 16-bit samples from byte offset at to the end.
inline std::vector<std::int16_t> Samples16(const std::vector<unsigned char>& b, std::size_t at) {
    std::vector<std::int16_t> s((b.size() > at ? b.size() - at : 0) / 2);
    if (!s.empty())
        std::memcpy(s.data(), b.data() + at, s.size() * 2);
    return s;
}

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (status != nullptr)
        *status = CommandExitStatus(rc);
    return out;
}

inline std::string BinDir() {
    char dir[1024];
    return qh::platform::ExecutableDirectory(dir, sizeof(dir)) ? std::string(dir) : std::string();
}

// The loadable library built beside the tests from its stem ("lame_enc", "fake_enc").
inline std::string LibraryInBinDir(const char* pszStem) {
    return BinDir() + qh::platform::kPathSeparator + pszStem + qh::platform::kLibrarySuffix;
}

// What the recorder writes for frame k, channel ch of the simulated 16-bit counting signal:
// the device's sample, converted to float by the capture path and back by ours.
inline std::int16_t CountingPcm(std::uint64_t k, int ch) {
    const std::int32_t w = qh::CountingSample(k, ch, 16);
    return qh::FloatToPcm16(static_cast<float>(w) / 32768.0f);
}

// True when pcm (interleaved stereo) is an unbroken run of the counting signal; *k0 gets the
// frame number it starts at (modulo the 16-bit period).
inline bool IsCountingRun(const std::vector<std::int16_t>& pcm, std::uint64_t* k0,
                          std::string* why) {
    const std::size_t frames = pcm.size() / 2;
    if (frames == 0) {
        *k0 = 0;
        return true;
    }
    const std::size_t probe = frames < 8 ? frames : 8;
    for (std::uint64_t start = 0; start < 65536; ++start) {
        bool match = true;
        for (std::size_t i = 0; i < probe && match; ++i)
            match = pcm[2 * i] == CountingPcm(start + i, 0) &&
                    pcm[2 * i + 1] == CountingPcm(start + i, 1);
        if (!match)
            continue;
        for (std::size_t i = 0; i < frames; ++i) {
            if (pcm[2 * i] != CountingPcm(start + i, 0) ||
                pcm[2 * i + 1] != CountingPcm(start + i, 1)) {
                *why = "counting run breaks at frame " + std::to_string(i);
                return false;
            }
        }
        *k0 = start;
        return true;
    }
    *why = "no counting run starts the data";
    return false;
}

// A recorder whose window hooks answer as told and remember what they were given.
class CTestRecorder : public CRecorderState {
public:
    using CRecorderState::CRecorderState;
    ~CTestRecorder() override { StopRecording(); }

    bool AskOverwrite(const char* pszPath) override {
        asked.push_back(pszPath);
        return answerYes;
    }
    void ShowMessage(const char* pszText) override { messages.push_back(pszText); }
    void OnRecordingStopped(const char* pszText) override {
        std::lock_guard<std::mutex> lock(mutex);
        stopReasons.push_back(pszText);
    }
    void OnCaptureLost() override {
        std::lock_guard<std::mutex> lock(mutex);
        ++lostCalls;
    }
    std::vector<std::string> StopReasons() {
        std::lock_guard<std::mutex> lock(mutex);
        return stopReasons;
    }
    int LostCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return lostCalls;
    }
    void OnStopFinished(std::int64_t nFrames, const char* pszText) override {
        std::lock_guard<std::mutex> lock(mutex);
        finishedFrames.push_back(nFrames);
        finishedTexts.push_back(pszText);
    }
    // The frames of each finish a Stop handed to the writer, in order.
    std::vector<std::int64_t> FinishedFrames() {
        std::lock_guard<std::mutex> lock(mutex);
        return finishedFrames;
    }
    std::vector<std::string> FinishedTexts() {
        std::lock_guard<std::mutex> lock(mutex);
        return finishedTexts;
    }

    bool answerYes = false;
    std::vector<std::string> asked;
    std::vector<std::string> messages;

private:
    std::mutex mutex;
    std::vector<std::string> stopReasons;
    std::vector<std::int64_t> finishedFrames;
    std::vector<std::string> finishedTexts;
    int lostCalls = 0;
};

// Fills the float block with frames k0.. of the counting signal, as the capture path would.
inline void FillCounting(float* block, int frames, std::uint64_t k0) {
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block[2 * i + ch] = static_cast<float>(qh::CountingSample(k0 + i, ch, 16)) / 32768.0f;
}

}  // namespace qh::test

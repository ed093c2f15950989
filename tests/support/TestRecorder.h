// A recorder whose window hooks answer as told and remember what they were given, and the
// counting signal's blocks as the capture path fills them, for tests of the recording core.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "capture/SimulatedSignals.h"
#include "state/RecorderState.h"

namespace qh::test {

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

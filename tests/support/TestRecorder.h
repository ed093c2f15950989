// A recorder that listens to its own events, answering as told and remembering what it was
// given, and the
// counting signal's blocks as the capture path fills them, for tests of the recording core.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "capture/SimulatedSignals.h"
#include "state/RecorderState.h"

namespace qh::test {

class CTestRecorder : public CRecorderState {
public:
    explicit CTestRecorder(CWaveInDriver& driver) : CRecorderState(driver, &m_listener) {}
    ~CTestRecorder() { StopRecording(); }

    std::vector<std::string> StopReasons() {
        std::lock_guard<std::mutex> lock(mutex);
        return stopReasons;
    }
    int LostCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        return lostCalls;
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
    // Of two inputs, each that went away (which, its name), in order.
    std::vector<std::pair<int, std::string>> InputsLost() {
        std::lock_guard<std::mutex> lock(mutex);
        return inputsLost;
    }

    bool answerYes = false;
    std::vector<std::string> asked;
    std::vector<std::string> messages;

private:
    // A member rather than a base: the recorder stays at its own address, as the block
    // callback's user pointer has it.
    struct CListener : qh::IRecordingEvents {
        explicit CListener(CTestRecorder& r) : rec(r) {}
        bool AskOverwrite(const char* pszPath) override {
            rec.asked.push_back(pszPath);
            return rec.answerYes;
        }
        void ShowMessage(const char* pszText) override { rec.messages.push_back(pszText); }
        void OnRecordingStopped(const char* pszText) override {
            std::lock_guard<std::mutex> lock(rec.mutex);
            rec.stopReasons.push_back(pszText);
        }
        void OnCaptureLost() override {
            std::lock_guard<std::mutex> lock(rec.mutex);
            ++rec.lostCalls;
        }
        void OnInputLost(int which, const char* pszName) override {
            std::lock_guard<std::mutex> lock(rec.mutex);
            rec.inputsLost.emplace_back(which, pszName);
        }
        void OnStopFinished(std::int64_t nFrames, const char* pszText) override {
            std::lock_guard<std::mutex> lock(rec.mutex);
            rec.finishedFrames.push_back(nFrames);
            rec.finishedTexts.push_back(pszText);
        }
        CTestRecorder& rec;
    };
    CListener m_listener{*this};
    std::mutex mutex;
    std::vector<std::string> stopReasons;
    std::vector<std::int64_t> finishedFrames;
    std::vector<std::string> finishedTexts;
    std::vector<std::pair<int, std::string>> inputsLost;
    int lostCalls = 0;
};

// Fills the float block with frames k0.. of the counting signal, as the capture path would.
inline void FillCounting(float* block, int frames, std::uint64_t k0) {
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block[2 * i + ch] = static_cast<float>(qh::CountingSample(k0 + i, ch, 16)) / 32768.0f;
}

}  // namespace qh::test

// A recorder that listens to its own events, answering as told and remembering what it was
// given, and the
// counting signal's blocks as the capture path fills them, for tests of the recording core.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/SimulatedSignals.h"
#include "state/RecorderState.h"

namespace qh::test {

// A core fed block by block by hand: its writer wakes for every block, as it would for a period
// of four.
inline constexpr qh::SRecordingCoreOptions kBlockByBlock{qh::SRecordingCoreOptions{}.nQueueSeconds, 1};

// Waits until the writer has written every block queued so far (the status's queue is empty)
// or has ended: true, or false once timeoutMs passed.
inline bool WaitForWriter(const qh::CRecordingCore& core, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (core.WriterRunning() && core.SecondsQueued() > 0.0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CTestRecorder : public CRecorderState {
public:
    explicit CTestRecorder(CWaveInDriver& driver, const qh::SRecordingCoreOptions& options = {})
        : CRecorderState(driver, &m_listener, options) {}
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

    // A hands-free recording's events, in order, as "armed", "start N file", "file N file"
    // (a new file of the take) and "end N frames" (" final" when the recording ended with it),
    // each file by its name without its folder.
    std::vector<std::string> TakeEvents() {
        std::lock_guard<std::mutex> lock(mutex);
        return takeEvents;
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
        void OnTakesArmed() override { Note("armed"); }
        void OnTakeStarted(int n, const char* path, qh::takes::ECause, std::int64_t) override {
            Note("start " + std::to_string(n) + " " + Name(path));
        }
        void OnTakeNewFile(int n, const char* path) override {
            Note("file " + std::to_string(n) + " " + Name(path));
        }
        void OnTakeEnded(int n, const char*, std::int64_t frames, bool final) override {
            Note("end " + std::to_string(n) + " " + std::to_string(frames) +
                 (final ? " final" : ""));
        }
        static std::string Name(const char* path) {
            const std::string p = path;
            const std::size_t slash = p.find_last_of("/\\");
            return slash == std::string::npos ? p : p.substr(slash + 1);
        }
        void Note(const std::string& e) {
            std::lock_guard<std::mutex> lock(rec.mutex);
            rec.takeEvents.push_back(e);
        }
        CTestRecorder& rec;
    };
    CListener m_listener{*this};
    std::mutex mutex;
    std::vector<std::string> stopReasons;
    std::vector<std::int64_t> finishedFrames;
    std::vector<std::string> finishedTexts;
    std::vector<std::pair<int, std::string>> inputsLost;
    std::vector<std::string> takeEvents;
    int lostCalls = 0;
};

// Fills the float block with frames k0.. of the counting signal, as the capture path would.
inline void FillCounting(float* block, int frames, std::uint64_t k0) {
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block[2 * i + ch] = static_cast<float>(qh::CountingSample(k0 + i, ch, 16)) / 32768.0f;
}

}  // namespace qh::test

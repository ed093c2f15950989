// record_probe: records the simulated counting signal into a WAV file in a process of its own,
// so a test can kill it with -9 or run it under a file size limit.
//   record_probe PATH [--realtime] [--progress] [--fsize BYTES] [--frames N]
// Prints "recording" once the recording runs, with --progress "frames N" whenever the count
// grows, and, when it ends (N frames reached or a failure), "stopped FRAMES" and the reason, if
// any, on the next line.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "capture/SimulatedWaveIn.h"
#include "state/RecorderState.h"

namespace {

class CProbeRecorder : public CRecorderState {
public:
    using CRecorderState::CRecorderState;
    void OnRecordingStopped(const char* pszText) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reason = pszText;
    }
    void ShowMessage(const char* pszText) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reason = pszText;
    }
    std::string Reason() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reason;
    }

private:
    std::mutex m_mutex;
    std::string m_reason;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: record_probe PATH [--realtime] [--progress] [--fsize BYTES] [--frames N]\n");
        return 2;
    }
    qh::SimDeviceConfig config;
    config.signal = qh::SimSignal::Counting;
    config.pacing = qh::SimPacing::AsFastAsPossible;
    long long frames = -1;
    bool progress = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--progress") == 0) {
            progress = true;
        } else if (std::strcmp(argv[i], "--realtime") == 0) {
            config.pacing = qh::SimPacing::RealTime;
        } else if (std::strcmp(argv[i], "--fsize") == 0 && i + 1 < argc) {
            const rlim_t limit = std::strtoull(argv[++i], nullptr, 10);
            signal(SIGXFSZ, SIG_IGN);
            const rlimit rl = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
                return 3;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::strtoll(argv[++i], nullptr, 10);
        }
    }

    qh::CSimulatedWaveInDriver driver({config});
    CProbeRecorder rec(driver);
    if (!rec.InitState())
        return 4;
    rec.PrepareCapture();
    if (rec.m_pWaveIn->Open(0) != 0)
        return 5;
    if (rec.StartRecording(argv[1]) != CRecorderState::StartResult::Started)
        return 6;
    if (rec.m_pWaveIn->Start() != 0)
        return 7;
    std::printf("recording\n");
    std::fflush(stdout);

    // Progress, so a test that kills this process knows how much it had recorded by then.
    int shown = 0;
    while (rec.m_bRecording.load() == 1 && (frames < 0 || rec.m_nFramesWritten.load() < frames)) {
        const int now = rec.m_nFramesWritten.load();
        if (progress && now != shown) {
            std::printf("frames %d\n", now);
            std::fflush(stdout);
            shown = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int kept = rec.StopRecording();
    if (kept < 0)
        kept = rec.m_nFramesWritten.load();  // ended by itself
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();
    std::printf("stopped %d\n%s\n", kept, rec.Reason().c_str());
    return 0;
}

// record_probe: records the simulated counting signal into a WAV file in a process of its own,
// so a test can kill it with -9 or run it under a file size limit.
//   record_probe PATH [--realtime] [--progress] [--fsize BYTES] [--frames N] [--mp3]
//                [--overwrite] [--sigpipe-default]
// --mp3 records through the encoder library beside the probe; --overwrite answers Yes to the
// overwrite question; --sigpipe-default makes sure a broken pipe would raise the default
// SIGPIPE (which ends the process) unless the recorder itself keeps it a write error.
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
    bool AskOverwrite(const char*) override { return m_bOverwrite; }
    void ShowMessage(const char* pszText) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reason = pszText;
    }
    std::string Reason() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reason;
    }

    bool m_bOverwrite = false;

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
    bool mp3 = false;
    bool overwrite = false;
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
        } else if (std::strcmp(argv[i], "--mp3") == 0) {
            mp3 = true;
        } else if (std::strcmp(argv[i], "--overwrite") == 0) {
            overwrite = true;
        } else if (std::strcmp(argv[i], "--sigpipe-default") == 0) {
            signal(SIGPIPE, SIG_DFL);
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = std::strtoll(argv[++i], nullptr, 10);
        }
    }

    qh::CSimulatedWaveInDriver driver({config});
    CProbeRecorder rec(driver);
    if (!rec.InitState())
        return 4;
    rec.m_bOverwrite = overwrite;
    if (mp3) {
        if (rec.m_encoder.Load() != 0 || rec.m_encoder.Init(44100, 128, 2) != 0)
            return 8;
        rec.m_bMp3 = 1;
    }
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

// record_probe: records the simulated counting signal into a WAV (or MP3) file in a process of
// its own, so a test can kill it with -9, make its writes fail, or write into a pipe, and see
// what is left and that the process stays up.
//   record_probe PATH [--realtime] [--progress] [--frames N] [--fsize BYTES] [--mp3]
//                [--flac] [--overwrite] [--sigpipe-default] [--full-after FRAMES]
//                [--again PATH2]
// --frames: stops once N frames are written. --fsize: a file size limit with SIGXFSZ ignored.
// --mp3 records through the encoder library beside the probe, --flac as FLAC. --overwrite answers Yes to the
// overwrite question. --sigpipe-default makes sure a broken pipe would raise the default
// SIGPIPE (which ends the process) unless the recorder itself keeps it a write error.
// --full-after: once at least FRAMES frames are on disk and the header describes them all (for
// MP3 and FLAC: once FRAMES were written), the file's descriptor is turned into /dev/full, as a
// disk that refuses every write from then on.
// --again: after the first recording ended, a second one of 10 blocks into PATH2.
// Prints "recording" once the recording runs; with --progress "frames N" whenever the count
// grows; "full-at N" when the descriptor was turned; when the recording ends (N frames reached
// or a failure) "stopped FRAMES", "unsafe SECONDS" (the most that SecondsNotDurable() said
// while recording), "hook TEXT" (what the recording's own end told the user, or
// nothing), "message TEXT" (the last message box), "reason TEXT" (the later of the two) and,
// for --again, "again FRAMES".
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "capture/SimulatedWaveIn.h"
#include "state/RecorderState.h"

using qh::CRecorderState;

namespace {

// The descriptor this process holds open on the file at path, or -1: how the probe reaches the
// recording's file from outside the recorder, as another program could.
int DescriptorOf(const char* path) {
    char wanted[PATH_MAX];
    if (realpath(path, wanted) == nullptr)
        return -1;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    int found = -1;
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd == dirfd(fds))
            continue;
        char link[PATH_MAX];
        const std::string at = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(at.c_str(), link, sizeof(link) - 1);
        if (n > 0 && std::string(link, static_cast<std::size_t>(n)) == wanted) {
            found = fd;
            break;
        }
    }
    closedir(fds);
    return found;
}

class CProbeRecorder : public CRecorderState {
public:
    explicit CProbeRecorder(CWaveInDriver& driver) : CRecorderState(driver, &m_listener) {}
    void PrintTexts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::printf("hook %s\nmessage %s\nreason %s\n", m_hook.c_str(), m_message.c_str(),
                    m_reason.c_str());
    }

    // After each block, on the capture thread: turns the file into /dev/full once it holds at
    // least m_nFullAfter frames and its header says so (a refresh just happened).
    static void OnBlock(void* pUser, int* pFrames) {
        auto* r = static_cast<CProbeRecorder*>(pUser);
        ProcessBlock(static_cast<qh::CRecordingCore*>(r), pFrames);
        if (r->m_nFullAfter < 0 || r->m_nFullAt.load() >= 0)
            return;
        std::lock_guard<std::mutex> lock(r->m_recordMutex);
        if (r->m_bRecording.load() != 1)
            return;
        const long frames = r->m_nFramesWritten.load();
        if (frames < r->m_nFullAfter)
            return;
        const int fd = DescriptorOf(r->m_szPath);
        if (fd >= 0 && r->m_pFormat.load() != &qh::kRecordingFormats[qh::kFormatWav]) {
            TurnFull(r, fd, frames);
            return;
        }
        struct stat st;
        unsigned char size[4];
        const int reader = fd >= 0 ? open(r->m_szPath, O_RDONLY) : -1;
        const bool read = reader >= 0 && pread(reader, size, 4, 40) == 4;
        if (reader >= 0)
            close(reader);
        if (!read || fstat(fd, &st) != 0)
            return;
        const long declared = size[0] | size[1] << 8 | size[2] << 16 | long(size[3]) << 24;
        if (declared != 4 * frames || st.st_size != 44 + 4 * frames)
            return;
        TurnFull(r, fd, frames);
    }
    static void TurnFull(CProbeRecorder* r, int fd, long frames) {
        const int full = open("/dev/full", O_WRONLY);
        if (full >= 0 && dup2(full, fd) == fd)
            r->m_nFullAt.store(frames);
        if (full >= 0)
            close(full);
    }

    bool m_bOverwrite = false;
    long m_nFullAfter = -1;
    double m_fMostUnsafe = 0.0;
    std::atomic<long> m_nFullAt{-1};

private:
    struct CListener : qh::IRecordingEvents {
        explicit CListener(CProbeRecorder& r) : rec(r) {}
        void OnRecordingStopped(const char* pszText) override {
            std::lock_guard<std::mutex> lock(rec.m_mutex);
            rec.m_hook = rec.m_reason = pszText;
        }
        bool AskOverwrite(const char*) override { return rec.m_bOverwrite; }
        void ShowMessage(const char* pszText) override {
            std::lock_guard<std::mutex> lock(rec.m_mutex);
            rec.m_message = rec.m_reason = pszText;
        }
        CProbeRecorder& rec;
    };
    CListener m_listener{*this};
    std::mutex m_mutex;
    std::string m_hook, m_message, m_reason;
};

// Records until the count reaches frames (never, for -1) or the recording ends by itself.
// startCapture: the device starts once the recording runs, so the file begins at frame 0 of
// the signal. The frames kept, or a negative exit status.
long Record(CProbeRecorder& rec, const char* path, long long frames, bool progress,
            bool startCapture) {
    if (rec.StartRecording(path) != CRecorderState::StartResult::Started)
        return -6;
    if (startCapture && rec.m_pWaveIn->Start() != 0)
        return -7;
    std::printf("recording\n");
    std::fflush(stdout);
    // Progress, so a test that kills this process knows how much it had recorded by then.
    int shown = 0;
    bool fullShown = false;
    rec.m_fMostUnsafe = 0.0;
    while (rec.m_bRecording.load() == 1 && (frames < 0 || rec.m_nFramesWritten.load() < frames)) {
        const double unsafe = rec.SecondsNotDurable();
        if (unsafe > rec.m_fMostUnsafe)
            rec.m_fMostUnsafe = unsafe;
        const int now = rec.m_nFramesWritten.load();
        if (progress && now != shown) {
            std::printf("frames %d\n", now);
            std::fflush(stdout);
            shown = now;
        }
        if (!fullShown && rec.m_nFullAt.load() >= 0) {
            std::printf("full-at %ld\n", rec.m_nFullAt.load());
            std::fflush(stdout);
            fullShown = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int kept = rec.StopRecording();
    return kept < 0 ? rec.m_nFramesWritten.load() : kept;  // < 0: it ended by itself
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: record_probe PATH [--realtime] [--progress] [--frames N] "
                     "[--fsize BYTES] [--mp3] [--flac] [--overwrite] [--sigpipe-default] "
                     "[--full-after FRAMES] [--again PATH2]\n");
        return 2;
    }
    qh::SimDeviceConfig config;
    config.signal = qh::SimSignal::Counting;
    config.pacing = qh::SimPacing::AsFastAsPossible;
    long long frames = -1;
    long fullAfter = -1;
    bool progress = false, mp3 = false, flac = false, overwrite = false;
    const char* again = nullptr;
    for (int i = 2; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--progress") == 0) {
            progress = true;
        } else if (std::strcmp(argv[i], "--realtime") == 0) {
            config.pacing = qh::SimPacing::RealTime;
        } else if (std::strcmp(argv[i], "--fsize") == 0 && hasValue) {
            const rlim_t limit = std::strtoull(argv[++i], nullptr, 10);
            signal(SIGXFSZ, SIG_IGN);
            const rlimit rl = {limit, limit};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0)
                return 3;
        } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
            frames = std::strtoll(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--mp3") == 0) {
            mp3 = true;
        } else if (std::strcmp(argv[i], "--flac") == 0) {
            flac = true;
        } else if (std::strcmp(argv[i], "--overwrite") == 0) {
            overwrite = true;
        } else if (std::strcmp(argv[i], "--sigpipe-default") == 0) {
            signal(SIGPIPE, SIG_DFL);
        } else if (std::strcmp(argv[i], "--full-after") == 0 && hasValue) {
            fullAfter = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--again") == 0 && hasValue) {
            again = argv[++i];
        } else {
            std::fprintf(stderr, "record_probe: unknown option %s\n", argv[i]);
            return 2;
        }
    }

    qh::CSimulatedWaveInDriver driver({config});
    CProbeRecorder rec(driver);
    if (!rec.InitState())
        return 4;
    rec.m_bOverwrite = overwrite;
    rec.m_nFullAfter = fullAfter;
    if (mp3) {
        if (rec.m_encoder.Load() != 0 || rec.m_encoder.Init(44100, 128, 2) != 0)
            return 8;
        rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatMp3];
    }
    if (flac)
        rec.m_pFormat = &qh::kRecordingFormats[qh::kFormatFlac];
    rec.PrepareCapture();
    rec.m_pWaveIn->SetCallback(&CProbeRecorder::OnBlock, &rec);
    if (rec.m_pWaveIn->Open(0) != 0)
        return 5;
    const long kept = Record(rec, argv[1], frames, progress, true);
    if (kept < 0)
        return static_cast<int>(-kept);
    std::printf("stopped %ld\nunsafe %.3f\n", kept, rec.m_fMostUnsafe);
    rec.PrintTexts();
    std::fflush(stdout);
    if (again != nullptr) {
        const long n = Record(rec, again, 10 * 2048, false, false);
        std::printf("again %ld\n", n);
    }
    rec.m_pWaveIn->Stop();
    rec.m_pWaveIn->Close();
    return 0;
}

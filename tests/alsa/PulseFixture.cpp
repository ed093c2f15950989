/*
 * Gives the capture tests a private sound server, known signals to play into it and a log of what
 * the capture delivers. CPrivatePulse starts the server in a temporary folder and sets
 * PULSE_SERVER in this process, so a CTonePlayer must start after it to inherit the address.
 * CBlockLog is filled by the capture's callbacks while the test waits on it and then measures
 * level, pitch and timing; one mutex guards its samples and times. CPrivatePulse::Stop ends the
 * server, puts the old PULSE_SERVER back and removes the folder.
 */
#include "tests/alsa/PulseFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "capture/SimulatedSignals.h"
#include "tests/support/TestServices.h"

extern char** environ;

namespace qh::test {

namespace {

// The current environment with some variables replaced (or, for an empty value, removed).
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        // The "=" belongs to the comparison, so replacing PULSE_SERVER leaves a variable whose
        // name merely begins that way.
        for (const auto& [key, value] : set)
            if (entry.compare(0, key.size() + 1, key + "=") == 0)
                replaced = true;
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [key, value] : set)
        if (!value.empty())
            env.push_back(key + "=" + value);
    return env;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& logPath) {
    // These arrays only point into args and env, which outlive the posix_spawnp call. Both lists
    // must end in a null pointer.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // Must follow the open of descriptor 1, so that errors land in the same log as normal output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Ends a child: SIGTERM, then SIGKILL if it does not go within a second.
void EndChild(pid_t pid) {
    // kill() with -1 would signal every process this user may signal, and -1 is what a failed
    // Spawn returns.
    if (pid <= 0)
        return;
    // A stopped process does not act on SIGTERM until it continues.
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // SIGKILL cannot be caught, so this wait may block; it also reaps the child, leaving no
    // zombie.
    waitpid(pid, nullptr, 0);
}

// A file that cannot be opened reads as "", so Launch can append logs that may not exist.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CPrivatePulse::~CPrivatePulse() {
    Stop();
}

bool CPrivatePulse::Start(std::string* why) {
    char tmpl[] = "/tmp/qh-alsa-test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        *why = "mkdtemp failed";
        return false;
    }
    // Set before Launch, so that after a failed start Stop still removes the folder and restores
    // the environment.
    m_dir = tmpl;
    m_oldServer.clear();
    m_hadServer = false;
    if (const char* old = std::getenv("PULSE_SERVER")) {
        m_hadServer = true;
        // Copied now, because the setenv in Launch may invalidate the pointer from getenv.
        m_oldServer = old;
    }
    return Launch(why);
}

// Reuses the folder and leaves m_oldServer alone: by now PULSE_SERVER may hold the private
// server's address, which must not be taken for the user's own.
bool CPrivatePulse::Restart(std::string* why) {
    if (m_dir.empty()) {
        *why = "no server was started";
        return false;
    }
    Signal(SIGKILL);
    return Launch(why);
}

bool CPrivatePulse::Launch(std::string* why) {
    const std::string stack = SoundStack();
    // What an earlier server of this folder left must not be taken for the new one's.
    for (const char* f : {"/server.pids", "/server.env", "/server.failed"})
        std::remove((m_dir + f).c_str());
    // The empty value removes PULSE_SERVER, so the script does not inherit the address of another
    // server.
    m_pid = Spawn({SoundServerScript(), stack, m_dir}, EnvironmentWith({{"PULSE_SERVER", ""}}),
                  m_dir + "/sound-server.log");
    if (m_pid <= 0) {
        *why = "cannot start " + SoundServerScript();
        return false;
    }
    // The script writes the list of the server's processes once the server is ready.
    m_serverPids.clear();
    // Polls for about 10 s (1000 times 10 ms) and gives up early when the script itself has ended.
    for (int i = 0; i < 1000 && m_serverPids.empty(); ++i) {
        std::ifstream in(m_dir + "/server.pids");
        for (pid_t pid; in >> pid;)
            m_serverPids.push_back(pid);
        if (!m_serverPids.empty())
            break;
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // waitpid has already reaped the script, so its number may be reused; -1 keeps
            // EndChild from signalling a stranger.
            m_pid = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_serverPids.empty()) {
        EndChild(m_pid);
        m_pid = -1;
        *why = "private " + stack + " server did not start: " + ReadFile(m_dir + "/server.failed") +
               ReadFile(m_dir + "/sound-server.log");
        return false;
    }
    // The 13 characters compared and then skipped are "PULSE_SERVER=". Setting the variable here
    // reaches both this process and children spawned later.
    std::ifstream env(m_dir + "/server.env");
    for (std::string line; std::getline(env, line);)
        if (line.compare(0, 13, "PULSE_SERVER=") == 0)
            setenv("PULSE_SERVER", line.substr(13).c_str(), 1);
    return true;
}

// Signals the server's processes, not the script. After SIGKILL the pids are forgotten, so a later
// Signal does nothing, while m_dir stays for Restart and Stop.
void CPrivatePulse::Signal(int sig) {
    if (m_pid <= 0)
        return;
    for (const pid_t pid : m_serverPids)
        kill(pid, sig);
    if (sig == SIGKILL) {
        // The script ends once its server is gone.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_serverPids.clear();
    }
}

void CPrivatePulse::Stop() {
    if (m_pid > 0) {
        // The script ends its server on SIGTERM, a stopped one too; should it not, the server's
        // processes go with SIGKILL.
        for (const pid_t pid : m_serverPids)
            kill(pid, SIGCONT);
        kill(m_pid, SIGTERM);
        bool ended = false;
        // Allows the script about 5 s to end its server in order before force is used.
        for (int i = 0; i < 500 && !ended; ++i) {
            ended = waitpid(m_pid, nullptr, WNOHANG) == m_pid;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!ended) {
            for (const pid_t pid : m_serverPids)
                kill(pid, SIGKILL);
            EndChild(m_pid);
        }
    }
    m_pid = -1;
    m_serverPids.clear();
    // A folder shows that Start saved the environment. Without this test, Stop on an object never
    // started would unset the user's PULSE_SERVER.
    if (!m_dir.empty()) {
        if (m_hadServer)
            setenv("PULSE_SERVER", m_oldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        std::error_code ec;
        // The error_code form reports failure without throwing, which matters because the
        // destructor runs Stop.
        std::filesystem::remove_all(m_dir, ec);
        m_dir.clear();
    }
}

// Writes the whole tone to a file first, then plays it in a child process and returns without
// waiting for the end. An amplitude of 0.5 peaks at half of full scale.
bool CTonePlayer::Start(const std::string& dir, double frequency, double amplitude, int seconds,
                        std::string* why) {
    const std::string wav = dir + "/tone.wav";
    char cmd[512];
    std::snprintf(cmd, sizeof(cmd),
                  "sox -n -r 44100 -c 2 -b 16 '%s' synth %d sine %g vol %g >/dev/null 2>&1",
                  wav.c_str(), seconds, frequency, amplitude);
    if (std::system(cmd) != 0) {
        *why = "sox could not write the tone";
        return false;
    }
    // PipeWire runs its whole graph at the quantum its lowest-latency client asks for. Behind a
    // 20 ms player that quantum leaves so little slack that, on a busy machine, the tone the sink
    // plays jumps now and then (measured: half-second stretches at 995.6 and 1001.8 Hz, and
    // recordings at 1011-1032 Hz, where PulseAudio stays at 1000.0): a fault of the stimulus that
    // would read as one of capture. A 200 ms player plays it whole.
    const std::string latency = SoundStack() == "pipewire" ? "200" : "20";
    m_pid = Spawn({"paplay", "--latency-msec=" + latency, "--device=rec", wav}, EnvironmentWith({}),
                  dir + "/paplay.log");
    if (m_pid <= 0) {
        *why = "cannot start paplay";
        return false;
    }
    return true;
}

// Writes a 16-bit stereo WAV by hand: a 44-byte header, then 4 bytes per frame. One second is
// 44100 frames, so 176400 bytes of data.
bool CTonePlayer::StartCounting(const std::string& dir, int seconds, std::string* why) {
    const std::string wav = dir + "/counting.wav";
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * 44100u;
    std::vector<unsigned char> bytes(44 + std::size_t(frames) * 4);
    // Stores the low n bytes of v, lowest first, as WAV requires: 44100 (0xAC44) in 4 bytes
    // becomes 44 AC 00 00.
    auto le = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    std::memcpy(&bytes[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    le(4, 36 + frames * 4, 4);
    std::memcpy(&bytes[8], "WAVEfmt ", 8);
    le(16, 16, 4);
    le(20, 1, 2);  // PCM
    le(22, 2, 2);
    le(24, 44100, 4);
    le(28, 44100 * 4, 4);
    le(32, 4, 2);
    le(34, 16, 2);
    std::memcpy(&bytes[36], "data", 4);
    le(40, frames * 4, 4);
    // Frame k, channel ch sits at 44 + 4k + 2ch. The cast to 16 unsigned bits keeps a negative
    // sample's two's complement pattern.
    for (std::uint32_t k = 0; k < frames; ++k)
        for (int ch = 0; ch < 2; ++ch)
            le(44 + std::size_t(k) * 4 + 2 * ch,
               static_cast<std::uint16_t>(qh::CountingSample(k, ch, 16)), 2);
    std::ofstream out(wav, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        *why = "cannot write " + wav;
        return false;
    }
    // Flushes the last buffered bytes to disk before the player opens the file.
    out.close();
    m_pid = Spawn({"paplay", "--latency-msec=500", "--device=rec", wav}, EnvironmentWith({}),
                  dir + "/paplay.log");
    if (m_pid <= 0) {
        *why = "cannot start paplay";
        return false;
    }
    return true;
}

void CTonePlayer::Stop() {
    EndChild(m_pid);
    m_pid = -1;
}

CBlockLog::CBlockLog(int nFrames, int maxBlocks)
    : frames(nFrames),
      block(static_cast<std::size_t>(nFrames) * 2),
      m_maxBlocks(static_cast<std::size_t>(maxBlocks)) {
    // Reserving for every block up front spares the callback a reallocation while it holds the
    // lock. With 2048 frames and 400 blocks that is 1,638,400 samples.
    m_samples.reserve(m_maxBlocks * block.size());
    m_times.reserve(m_maxBlocks);
}

// Copies the shared block buffer before the capture fills it again. Once m_maxBlocks are logged,
// further blocks are dropped. The measuring methods find block b at frame b * frames, so each
// callback must deliver exactly that many frames.
void CBlockLog::OnBlock(void* user, int* pFrames) {
    auto* log = static_cast<CBlockLog*>(user);
    if (log->lostNotices > 0)
        ++log->blocksAfterLoss;
    std::size_t n;
    {
        std::lock_guard<std::mutex> lk(log->m_mutex);
        n = log->m_times.size();
        if (n < log->m_maxBlocks) {
            log->m_samples.insert(log->m_samples.end(), log->block.begin(),
                                  log->block.begin() + 2 * *pFrames);
            log->m_times.push_back(std::chrono::steady_clock::now());
        }
    }
    log->m_cv.notify_all();
    // n is this block's index, from 0. The sleep comes after the lock is released, so a test can
    // read the log while the callback is held up.
    if (static_cast<int>(n) == log->stallAtBlock)
        std::this_thread::sleep_for(std::chrono::milliseconds(log->stallMs));
}

void CBlockLog::OnDeviceLost(void* user) {
    auto* log = static_cast<CBlockLog*>(user);
    {
        std::lock_guard<std::mutex> lk(log->m_mutex);
        ++log->lostNotices;
    }
    log->m_cv.notify_all();
}

// n counts from the log's construction, not from this call. More than m_maxBlocks can never be
// reached and ends in a timeout.
bool CBlockLog::WaitForBlocks(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, timeout, [&] { return m_times.size() >= n; });
}

bool CBlockLog::WaitForLoss(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lk(m_mutex);
    return m_cv.wait_for(lk, timeout, [&] { return lostNotices > 0; });
}

std::size_t CBlockLog::Blocks() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_times.size();
}

// Looks at the first channel only, and returns -1 when no logged block exceeds the level.
int CBlockLog::FirstBlockAbove(float level, std::size_t from) {
    std::lock_guard<std::mutex> lk(m_mutex);
    for (std::size_t b = from; b < m_times.size(); ++b)
        for (int i = 0; i < frames; ++i)
            if (std::fabs(m_samples[(b * frames + i) * 2]) > level)
                return static_cast<int>(b);
    return -1;
}

// Like the other measurements, this does not check its range: wait for first + count blocks
// beforehand.
float CBlockLog::Peak(std::size_t first, std::size_t count, int channel) {
    std::lock_guard<std::mutex> lk(m_mutex);
    float peak = 0.0f;
    for (std::size_t i = first * frames; i < (first + count) * frames; ++i)
        peak = std::max(peak, std::fabs(m_samples[2 * i + channel]));
    return peak;
}

// A sine of amplitude 0.5 gives about 0.354. A count of 0 would divide zero by zero.
double CBlockLog::Rms(std::size_t first, std::size_t count, int channel) {
    std::lock_guard<std::mutex> lk(m_mutex);
    double sum = 0.0;
    for (std::size_t i = first * frames; i < (first + count) * frames; ++i)
        sum += double(m_samples[2 * i + channel]) * m_samples[2 * i + channel];
    return std::sqrt(sum / (double(count) * frames));
}

double CBlockLog::Frequency(std::size_t first, std::size_t count, int channel, int rate) {
    std::lock_guard<std::mutex> lk(m_mutex);
    double firstCrossing = -1.0, lastCrossing = -1.0;
    int crossings = 0;
    for (std::size_t i = first * frames + 1; i < (first + count) * frames; ++i) {
        const float a = m_samples[2 * (i - 1) + channel], b = m_samples[2 * i + channel];
        if (a < 0.0f && b >= 0.0f) {
            // Places the crossing between two samples by linear interpolation: a = -0.25 and b =
            // 0.75 with i - 1 = 100 give 100.25.
            const double at = double(i - 1) + a / double(a - b);
            if (firstCrossing < 0)
                firstCrossing = at;
            lastCrossing = at;
            ++crossings;
        }
    }
    // One crossing spans no full period. Otherwise 11 crossings over 441 frames at 44100 Hz make
    // 10 periods, so 1000 Hz.
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * rate / (lastCrossing - firstCrossing);
}

// Measures when the callbacks ran, not when the sound was made; both blocks must already be
// logged.
double CBlockLog::SecondsBetween(std::size_t a, std::size_t b) {
    std::lock_guard<std::mutex> lk(m_mutex);
    return std::chrono::duration<double>(m_times[b] - m_times[a]).count();
}

// Spans count blocks and so count - 1 gaps; fewer than two blocks give 0.
double CBlockLog::LongestGap(std::size_t first, std::size_t count) {
    std::lock_guard<std::mutex> lk(m_mutex);
    double longest = 0.0;
    for (std::size_t b = first + 1; b < first + count; ++b)
        longest =
            std::max(longest, std::chrono::duration<double>(m_times[b] - m_times[b - 1]).count());
    return longest;
}

}  // namespace qh::test

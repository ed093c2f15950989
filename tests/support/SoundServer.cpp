#include "tests/support/SoundServer.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "capture/SimulatedSignals.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Commands.h"
#include "tests/support/Files.h"
#include "tests/support/TestPlatform.h"
#include "tests/support/TestServices.h"

namespace qh::test {

std::string CSoundServer::Kind() {
    return SoundStack() == "pipewire" ? "pipewire" : "pulseaudio";
}

CSoundServer::~CSoundServer() {
    Stop();
}

bool CSoundServer::Start(std::string* why) {
    Stop();
    m_dir = MakeScratchDir("qh-sound");
    if (m_dir.empty()) {
        *why = "cannot make the server's folder";
        return false;
    }
    m_oldServer.clear();
    m_hadServer = false;
    if (const char* old = std::getenv("PULSE_SERVER")) {
        m_hadServer = true;
        m_oldServer = old;
    }
    if (!Launch(why))
        return false;
    if (Kind() == "pipewire" && Pactl("info").find("PipeWire") == std::string::npos) {
        *why = "the server that answers is not PipeWire's";
        return false;
    }
    return true;
}

bool CSoundServer::Restart(std::string* why) {
    if (m_dir.empty()) {
        *why = "no server was started";
        return false;
    }
    Signal(SIGKILL);
    return Launch(why);
}

bool CSoundServer::Launch(std::string* why) {
    const std::string stack = Kind();
    // What an earlier server of this folder left must not be taken for the new one's.
    for (const char* f : {"/server.pids", "/server.env", "/server.failed"})
        std::remove((m_dir + f).c_str());
    m_pid = SpawnLogged({SoundServerScript(), stack, m_dir},
                        EnvironmentWith({{"PULSE_SERVER", ""}}), m_dir + "/sound-server.log");
    if (m_pid <= 0) {
        *why = "cannot start " + SoundServerScript();
        return false;
    }
    // The script writes the list of the server's processes once the server is ready, and ends
    // at once, with the reason in server.failed, when a part of it did not start; its own waits
    // are bounded, this one only stands in for a script that hangs.
    m_serverPids.clear();
    for (int i = 0; i < 9000 && m_serverPids.empty(); ++i) {
        std::ifstream in(m_dir + "/server.pids");
        for (pid_t pid; in >> pid;)
            m_serverPids.push_back(pid);
        if (!m_serverPids.empty())
            break;
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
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
    std::ifstream env(m_dir + "/server.env");
    for (std::string line; std::getline(env, line);)
        if (line.compare(0, 13, "PULSE_SERVER=") == 0)
            setenv("PULSE_SERVER", line.substr(13).c_str(), 1);
    return true;
}

void CSoundServer::Signal(int sig) {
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

void CSoundServer::Stop() {
    if (m_pid > 0) {
        // The script ends its server on SIGTERM, a stopped one too; should it not, the server's
        // processes go with SIGKILL.
        for (const pid_t pid : m_serverPids)
            kill(pid, SIGCONT);
        kill(m_pid, SIGTERM);
        bool ended = false;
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
    if (!m_dir.empty()) {
        if (m_hadServer)
            setenv("PULSE_SERVER", m_oldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        RemoveTree(m_dir);
        m_dir.clear();
    }
}

std::string CSoundServer::Pactl(const std::string& args, bool* ok) {
    int status = -1;
    std::string out = RunCommand("pactl " + args + " 2>/dev/null", &status);
    if (ok != nullptr)
        *ok = status == 0;
    if (status != 0)
        out.clear();
    return out;
}

int CSoundServer::AddNullSink(const std::string& name, const std::string& description) {
    bool ok = false;
    const std::string out =
        Pactl("load-module module-null-sink sink_name=" + name +
                  " rate=44100 channels=2 \"sink_properties='device.description=\\\"" +
                  description + "\\\"'\"",
              &ok);
    return ok ? std::atoi(out.c_str()) : -1;
}

bool CSoundServer::Unload(int module) {
    bool ok = false;
    Pactl("unload-module " + std::to_string(module), &ok);
    return ok;
}

bool CSoundServer::SetDefaultSource(const std::string& source) {
    bool ok = false;
    Pactl("set-default-source " + source, &ok);
    return ok;
}

std::string CSoundServer::DefaultSource() {
    std::string s = Pactl("get-default-source");
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

namespace {

bool WriteTone(const std::string& wav, double frequency, double amplitude, int seconds,
               std::string* why) {
    char cmd[512];
    std::snprintf(cmd, sizeof(cmd),
                  "sox -n -r 44100 -c 2 -b 16 '%s' synth %d sine %g vol %g >/dev/null 2>&1",
                  wav.c_str(), seconds, frequency, amplitude);
    if (std::system(cmd) != 0) {
        *why = "sox could not write the tone";
        return false;
    }
    return true;
}

}  // namespace

bool CTonePlayer::Play(const std::string& wav, const std::string& sink,
                       const std::string& latencyMs, const std::string& dir, std::string* why) {
    Stop();
    m_pid = SpawnLogged({"paplay", "--latency-msec=" + latencyMs, "--device=" + sink, wav},
                        EnvironmentWith({}), dir + "/paplay.log");
    if (m_pid <= 0) {
        *why = "cannot start paplay";
        return false;
    }
    return true;
}

bool CTonePlayer::Start(const std::string& dir, double frequency, double amplitude, int seconds,
                        std::string* why) {
    const std::string wav = dir + "/tone.wav";
    if (!WriteTone(wav, frequency, amplitude, seconds, why))
        return false;
    // PipeWire runs its whole graph at the quantum its lowest-latency client asks for. Behind a
    // 20 ms player that quantum leaves so little slack that, on a busy machine, the tone the sink
    // plays jumps now and then (measured: half-second stretches at 995.6 and 1001.8 Hz, and
    // recordings at 1011-1032 Hz, where PulseAudio stays at 1000.0): a fault of the stimulus that
    // would read as one of capture. A 200 ms player plays it whole on an ordinary busy machine;
    // on PulseAudio a 20 ms one underran now and then beside other busy processes (a take read
    // 995.4 Hz), and a 100 ms one on a machine loaded far past its cores (tones of 995 Hz on
    // both servers): the player keeps half a second, as the counting signal's does.
    return Play(wav, "rec", "500", dir, why);
}

bool CTonePlayer::Start(const std::string& dir, const std::string& sink, double frequency,
                        double amplitude, int seconds, std::string* why) {
    const std::string wav = dir + "/tone-" + sink + ".wav";
    if (!WriteTone(wav, frequency, amplitude, seconds, why))
        return false;
    // A player with room to spare: on a busy machine a short one underruns now and then, and
    // the gap in the tone would look like a capture fault (see above).
    return Play(wav, sink, "500", dir, why);
}

bool CTonePlayer::StartCounting(const std::string& dir, int seconds, std::string* why) {
    const std::string wav = dir + "/counting.wav";
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * 44100u;
    std::vector<unsigned char> bytes(44 + std::size_t(frames) * 4);
    auto le = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    std::memcpy(&bytes[0], "RIFF", 4);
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
    for (std::uint32_t k = 0; k < frames; ++k)
        for (int ch = 0; ch < 2; ++ch)
            le(44 + std::size_t(k) * 4 + 2 * ch,
               static_cast<std::uint16_t>(qh::CountingSample(k, ch, 16)), 2);
    std::ofstream out(wav, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        *why = "cannot write " + wav;
        return false;
    }
    out.close();
    return Play(wav, "rec", "500", dir, why);
}

void CTonePlayer::Stop() {
    EndChild(m_pid);
    m_pid = -1;
}

}  // namespace qh::test

// A sound server of the test's own, PulseAudio or PipeWire (with WirePlumber and its pulse
// server) as QH_TEST_SOUND says ("pulseaudio", the default, or "pipewire"): private to the
// test, so a test may unplug sinks and move the default input without disturbing others. Null
// sink "rec" (44100 Hz stereo) plays into the default input "rec.monitor". While it runs,
// PULSE_SERVER points this process and its children at it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qh::test {

class CSoundServer {
public:
    CSoundServer() = default;
    ~CSoundServer();
    CSoundServer(const CSoundServer&) = delete;
    CSoundServer& operator=(const CSoundServer&) = delete;

    // "pulseaudio" or "pipewire", from QH_TEST_SOUND.
    static std::string Kind();

    bool Start(std::string* why);
    void Stop();
    const std::string& Dir() const { return m_dir; }

    // pactl against this server; its output, or "" with *ok false when it failed.
    std::string Pactl(const std::string& args, bool* ok = nullptr);
    // Loads a null sink; returns the module's index, or -1.
    int AddNullSink(const std::string& name, const std::string& description);
    bool Unload(int module);
    bool SetDefaultSource(const std::string& source);
    std::string DefaultSource();
    // To every process of the server (SIGSTOP, SIGCONT, SIGKILL).
    void Signal(int sig);

private:
    bool StartPulseAudio(const std::vector<std::string>& env, std::string* why);
    bool StartPipeWire(std::vector<std::string> env, std::string* why);
    bool WaitForServer(std::string* why);

    std::string m_dir;
    std::string m_oldServer;
    bool m_hadServer = false;
    std::vector<pid_t> m_pids;  // started in this order, ended in the other
};

// Plays a stereo sine into a sink of the current server, as a child process.
class CSinkTone {
public:
    ~CSinkTone() { Stop(); }
    bool Start(const std::string& dir, const std::string& sink, double frequency,
               double amplitude, int seconds, std::string* why);
    void Stop();

private:
    pid_t m_pid = -1;
};

}  // namespace qh::test

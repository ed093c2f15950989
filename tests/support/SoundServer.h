// The sound-server fixture for tests that capture through a real server: a private server of
// the test's own (so tests running side by side, and tests that kill the server, hear only
// their own sound), sinks added and removed on it, and a tone played into a sink.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qh::test {

// A sound server of the stack the tests run on (PulseAudio, or PipeWire with WirePlumber and
// pipewire-pulse; see SoundStack()), started by tests/support/sound-server as the test command's
// own: null sink "rec" ("Null Output", 44100 Hz, stereo), the default sink, whose monitor
// "rec.monitor" is the default source. While it runs, PULSE_SERVER points this process (and
// the children it starts) at it.
class CSoundServer {
public:
    CSoundServer() = default;
    ~CSoundServer();
    CSoundServer(const CSoundServer&) = delete;
    CSoundServer& operator=(const CSoundServer&) = delete;

    // "pulseaudio" or "pipewire": the stack Start starts (SoundStack()).
    static std::string Kind();

    bool Start(std::string* why);
    // A new server on the same runtime folder and socket, after the old one was killed (or,
    // if it still runs, kills it first): clients find it where they found the first.
    bool Restart(std::string* why);
    // To every process of the server (PipeWire's three, the one clients talk to first):
    // SIGKILL, SIGSTOP, SIGCONT.
    void Signal(int sig);
    void Stop();
    // The server's own folder; files a test writes there go with it.
    const std::string& Dir() const { return m_dir; }

    // pactl against this server; its output, or "" with *ok false when it failed.
    std::string Pactl(const std::string& args, bool* ok = nullptr);
    // Loads a null sink (44100 Hz stereo) with that description; the module's index, or -1.
    int AddNullSink(const std::string& name, const std::string& description);
    bool Unload(int module);
    bool SetDefaultSource(const std::string& source);
    std::string DefaultSource();

private:
    bool Launch(std::string* why);

    std::string m_dir;
    std::string m_oldServer;
    bool m_hadServer = false;
    pid_t m_pid = -1;                 // tests/support/sound-server, the server's parent
    std::vector<pid_t> m_serverPids;  // what it started
};

// Plays a stereo sine (or the counting signal) into a sink of the current server, as a child
// process (paplay).
class CTonePlayer {
public:
    ~CTonePlayer() { Stop(); }
    // Into "rec", with half a second of room so a busy machine plays it whole (see Start):
    // writes a WAV of the tone into dir and starts paplay on it.
    bool Start(const std::string& dir, double frequency, double amplitude, int seconds,
               std::string* why);
    // Into the sink named, with room to spare (half a second).
    bool Start(const std::string& dir, const std::string& sink, double frequency, double amplitude,
               int seconds, std::string* why);
    // The counting signal instead (16-bit, frame k: left = k, right = ~k), with a deep client
    // buffer so that a busy machine does not break the count with an underrun.
    bool StartCounting(const std::string& dir, int seconds, std::string* why);
    void Stop();

private:
    bool Play(const std::string& wav, const std::string& sink, const std::string& latencyMs,
              const std::string& dir, std::string* why);

    pid_t m_pid = -1;
};

// The names these had when each test folder kept its own copy.
using CPrivatePulse = CSoundServer;
using CSinkTone = CTonePlayer;

}  // namespace qh::test

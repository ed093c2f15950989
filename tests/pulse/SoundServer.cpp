/*
 * Runs a sound server as child processes over a scratch directory, and plays tones into it with a
 * further child. Start makes the directory, points PULSE_SERVER into it, launches the daemons and
 * polls pactl until the expected default source shows. Later requests go through Pactl, which runs
 * a shell command that finds the server by that variable. The pids in m_pids and the path in m_dir
 * tell Stop what to undo, so Stop also cleans up after a Start that failed halfway.
 */
#include "tests/pulse/SoundServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace qh::test {

namespace {

// Copies this process's environment, leaving out each name in the set, then appends the new
// values. The comparison includes the "=", so setting PULSE_SERVER does not touch a variable whose
// name merely begins that way.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& kv : set)
            if (entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0)
                replaced = true;
        if (!replaced)
            env.push_back(entry);
    }
    // An empty value removes the variable: {"PULSE_SERVER", ""} drops the inherited entry above
    // and adds none here.
    for (const auto& kv : set)
        if (!kv.second.empty())
            env.push_back(kv.first + "=" + kv.second);
    return env;
}

// Returns the child's pid, or -1 if it could not be started. The argv and envp arrays point into
// the caller's strings, so those must stay unchanged until posix_spawnp returns.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& logPath) {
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
    // Append mode lets several daemons share one log without overwriting each other's lines.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // The actions run in the order added, so stderr joins the log only because stdout was opened
    // on it first.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Ends and reaps a child: SIGTERM, up to about 1 s of polling (100 times 10 ms), then SIGKILL. The
// guard matters because kill() takes 0 and negative pids as groups, and -1 as every process it may
// signal.
void EndChild(pid_t pid) {
    if (pid <= 0)
        return;
    // A child stopped by SIGSTOP would not act on SIGTERM until it is continued.
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the command's stdout. Success means a normal exit with status 0, so death by a signal
// counts as failure; ok may be null.
std::string Run(const std::string& cmd, bool* ok) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) {
        if (ok)
            *ok = false;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    const int rc = pclose(p);
    if (ok)
        *ok = WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
    return out;
}

}  // namespace

// Unset or any value other than exactly "pipewire" selects PulseAudio.
std::string CSoundServer::Kind() {
    const char* kind = std::getenv("QH_TEST_SOUND");
    return kind != nullptr && std::string(kind) == "pipewire" ? "pipewire" : "pulseaudio";
}

CSoundServer::~CSoundServer() {
    Stop();
}

bool CSoundServer::Start(std::string* why) {
    char tmpl[] = "/tmp/qh-pulse-test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        *why = "mkdtemp failed";
        return false;
    }
    m_dir = tmpl;
    // Saved before the setenv below overwrites it, so that Stop can put it back.
    if (const char* old = std::getenv("PULSE_SERVER")) {
        m_hadServer = true;
        m_oldServer = old;
    }
    const std::string runtime = m_dir + "/runtime";
    mkdir(runtime.c_str(), 0700);
    mkdir((m_dir + "/config").c_str(), 0700);
    mkdir((m_dir + "/state").c_str(), 0700);
    // PULSE_SERVER is dropped here so the daemons do not inherit an address meant for clients.
    const auto env = EnvironmentWith({{"XDG_RUNTIME_DIR", runtime},
                                      {"XDG_CONFIG_HOME", m_dir + "/config"},
                                      {"XDG_STATE_HOME", m_dir + "/state"},
                                      {"PULSE_RUNTIME_PATH", runtime + "/pulse"},
                                      {"PULSE_SERVER", ""}});
    // Must come before the server is started, since the pactl calls that wait for it inherit this
    // address.
    setenv("PULSE_SERVER", ("unix:" + runtime + "/pulse/native").c_str(), 1);
    const bool ok = Kind() == "pipewire" ? StartPipeWire(env, why) : StartPulseAudio(env, why);
    if (!ok)
        return false;
    // The same sink and default on both servers.
    if (Kind() == "pipewire") {
        if (Pactl("info").find("PipeWire") == std::string::npos) {
            *why = "the server that answers is not PipeWire's";
            return false;
        }
        if (AddNullSink("rec", "Null Output") < 0 || !SetDefaultSource("rec.monitor")) {
            *why = "pipewire: cannot set up the sink rec";
            return false;
        }
        Pactl("set-default-sink rec");
    }
    // Polls for about 2 s plus the time pactl takes, because a new default can show up some time
    // after the request for it returned.
    for (int i = 0; i < 200; ++i) {
        if (DefaultSource() == "rec.monitor")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *why = "the default source did not become rec.monitor";
    return false;
}

bool CSoundServer::StartPulseAudio(const std::vector<std::string>& env, std::string* why) {
    {
        // The inner block closes the stream, so the script is fully on disk before the daemon
        // reads it.
        std::ofstream pa(m_dir + "/pulse.pa");
        pa << "load-module module-native-protocol-unix auth-anonymous=1\n"
              "load-module module-null-sink sink_name=rec rate=44100 channels=2 format=s16le "
              "sink_properties='device.description=\"Null Output\"'\n"
              "set-default-sink rec\n"
              "set-default-source rec.monitor\n";
    }
    // Staying in the foreground keeps the spawned pid that of the server itself, which Signal and
    // Stop rely on.
    const pid_t pid = Spawn({"pulseaudio", "-n", "-F", m_dir + "/pulse.pa", "--daemonize=no",
                             "--exit-idle-time=-1", "--log-target=stderr"},
                            env, m_dir + "/server.log");
    if (pid <= 0) {
        *why = "cannot start pulseaudio";
        return false;
    }
    // Recorded before the wait, so Stop ends the process even if it never answers.
    m_pids.push_back(pid);
    return WaitForServer(why);
}

// Takes its own copy of the environment, because the bus address is added for the programs started
// after the bus.
bool CSoundServer::StartPipeWire(std::vector<std::string> env, std::string* why) {
    // WirePlumber needs a session bus; the graph stays at 44.1 kHz, as the test sink.
    const std::string confDir = m_dir + "/config/pipewire/pipewire.conf.d";
    std::filesystem::create_directories(confDir);
    std::ofstream(confDir + "/10-rate.conf")
        << "context.properties = { default.clock.rate = 44100 "
           "default.clock.allowed-rates = [ 44100 ] }\n";
    const std::string busAddress = "unix:path=" + m_dir + "/bus";
    const pid_t bus = Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress},
                            env, m_dir + "/dbus.log");
    if (bus <= 0) {
        *why = "cannot start dbus-daemon";
        return false;
    }
    m_pids.push_back(bus);
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    for (int i = 0; i < 200 && !std::filesystem::exists(m_dir + "/bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"}) {
        const pid_t pid = Spawn({program}, env, m_dir + "/server.log");
        if (pid <= 0) {
            *why = std::string("cannot start ") + program;
            return false;
        }
        m_pids.push_back(pid);
        // A short head start for pipewire, as the next two programs are its clients.
        if (std::string(program) == "pipewire")
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WaitForServer(why);
}

// Tries pactl up to 200 times, 25 ms apart, so about 5 s plus its run time. On failure the message
// carries the server's log, which Stop would delete with the directory.
bool CSoundServer::WaitForServer(std::string* why) {
    for (int i = 0; i < 200; ++i) {
        bool ok = false;
        Pactl("info", &ok);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    *why = Kind() + " did not answer: " + ReadFile(m_dir + "/server.log");
    return false;
}

// Ends the processes in reverse order, so clients go before what they connect to. A second call
// does nothing, as the pid list and m_dir are then empty.
void CSoundServer::Stop() {
    for (auto it = m_pids.rbegin(); it != m_pids.rend(); ++it)
        EndChild(*it);
    m_pids.clear();
    if (!m_dir.empty()) {
        if (m_hadServer)
            setenv("PULSE_SERVER", m_oldServer.c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        std::error_code ec;
        // The error_code form reports failure without throwing, which matters because the
        // destructor runs this.
        std::filesystem::remove_all(m_dir, ec);
        m_dir.clear();
    }
}

// The arguments pass through a shell, so callers must quote whatever it would split or expand.
std::string CSoundServer::Pactl(const std::string& args, bool* ok) {
    return Run("pactl " + args + " 2>/dev/null", ok);
}

// The description needs three layers of quoting. For "Null Output" the shell sees
// "sink_properties='device.description=\"Null Output\"'" and hands pactl one argument,
// sink_properties='device.description="Null Output"', whose inner quotes keep the space within the
// value.
int CSoundServer::AddNullSink(const std::string& name, const std::string& description) {
    bool ok = false;
    const std::string out =
        Pactl("load-module module-null-sink sink_name=" + name +
                  " rate=44100 channels=2 \"sink_properties='device.description=\\\"" +
                  description + "\\\"'\"",
              &ok);
    // On success pactl prints the module's index, so "24\n" becomes 24, the number Unload takes.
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

// After SIGKILL the children are reaped and forgotten, so a later Stop cannot signal a pid the
// system has reused. Other signals keep the list.
void CSoundServer::Signal(int sig) {
    for (pid_t pid : m_pids)
        kill(pid, sig);
    if (sig == SIGKILL) {
        for (pid_t pid : m_pids)
            waitpid(pid, nullptr, 0);
        m_pids.clear();
    }
}

std::string CSoundServer::DefaultSource() {
    std::string s = Pactl("get-default-source");
    // pactl ends its answer with a newline, which would defeat the comparison with "rec.monitor"
    // in Start.
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Writes the whole tone to a WAV file first, then leaves paplay running in the background. The
// player inherits PULSE_SERVER as it stands now, so the sound server must have been started
// before.
bool CSinkTone::Start(const std::string& dir, const std::string& sink, double frequency,
                      double amplitude, int seconds, std::string* why) {
    const std::string wav = dir + "/tone-" + sink + ".wav";
    char cmd[512];
    std::snprintf(cmd, sizeof(cmd),
                  "sox -n -r 44100 -c 2 -b 16 '%s' synth %d sine %g vol %g >/dev/null 2>&1",
                  wav.c_str(), seconds, frequency, amplitude);
    if (std::system(cmd) != 0) {
        *why = "sox could not write the tone";
        return false;
    }
    // A player with room to spare: on a busy machine a 20 ms one underruns now and then, and the
    // gap in the tone would look like a capture fault.
    m_pid = Spawn({"paplay", "--latency-msec=100", "--device=" + sink, wav}, EnvironmentWith({}),
                  dir + "/paplay.log");
    if (m_pid <= 0) {
        *why = "cannot start paplay";
        return false;
    }
    return true;
}

// Resetting the pid makes a repeated call, such as the destructor's, do nothing.
void CSinkTone::Stop() {
    EndChild(m_pid);
    m_pid = -1;
}

}  // namespace qh::test

// The test display under a headless sway: its IPC (swaymsg) for windows, places, focus and the
// output's scale; our qh_wl_keyboard and qh_wl_pointer (a virtual keyboard and pointer, each
// kept for the whole test process) for keys and the pointer; grim for screenshots. sway speaks of logical pixels; this file turns them into
// the screen's pixels.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TestDisplay.h"

extern char** environ;

namespace qh::test {

namespace {

// The views of the tree (floating ones after, in their stack's order, bottom first), one line each: id, x, y, width, height, focused,
// pid, title.
const char* const kViews = R"PY(
import json, sys
def walk(n):
    if n.get("pid") is not None and n.get("visible", True):
        r = n["rect"]
        print(n["id"], r["x"], r["y"], r["width"], r["height"], int(n.get("focused", False)),
              n["pid"], (n.get("name") or "").replace("\n", " "))
    for c in n.get("nodes", []) + n.get("floating_nodes", []):
        walk(c)
walk(json.load(sys.stdin))
)PY";

struct View {
    TestWindow window;
    bool focused = false;
    pid_t pid = 0;
};

std::string Quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Our input tools live beside the tests.
std::string ToolPath(const char* name) {
    const char* bin = std::getenv("QH_BIN_DIR");
    if (bin != nullptr)
        return std::string(bin) + "/" + name;
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string dir = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

// One of our input tools, started with the display and kept for the whole test process, as a
// user's mouse and keyboard are there all along: a client whose seat loses a device between two
// actions sees the pointer leave every window (or the keyboard go), drops the events of that
// device it had not dispatched yet, and a device new to the seat misses a popup menu's grab
// taken before it came. Each line sent is a list of actions, answered once they are done.
class CToolProcess {
public:
    CToolProcess(const char* name, const char* option) : m_name(name), m_option(option) {}
    ~CToolProcess() { Stop(); }

    bool Ask(const std::string& actions) {
        if (!Start())
            return false;
        const std::string line = actions + "\n";
        if (write(m_to, line.data(), line.size()) != ssize_t(line.size()))
            return false;
        std::string answer;
        char c = 0;
        while (read(m_from, &c, 1) == 1 && c != '\n')
            answer += c;
        return answer == "ok";
    }

private:
    bool Start() {
        if (m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0)
            return true;
        Stop();
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string tool = ToolPath(m_name);
        char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(m_option), nullptr};
        const int rc = posix_spawn(&m_pid, tool.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_to = in[1];
        m_from = out[0];
        if (rc != 0) {
            m_pid = -1;
            Stop();
            return false;
        }
        // Should the tool end early, a write must fail rather than end the test.
        std::signal(SIGPIPE, SIG_IGN);
        return true;
    }

    void Stop() {
        if (m_to >= 0)
            close(m_to);
        if (m_from >= 0)
            close(m_from);
        m_to = m_from = -1;
        if (m_pid > 0)
            waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    const char* m_name;
    const char* m_option;
    pid_t m_pid = -1;
    int m_to = -1, m_from = -1;
};

class CWaylandTestDisplay : public ITestDisplay {
public:
    // The keyboard and the pointer join the seat before the test opens any window, as a user's
    // are there before a program starts. A device that comes later reaches a running program
    // only once it has bound the seat's new keyboard or pointer, and a key or click sent before
    // that (a loaded machine, a slow build) is dropped without a trace.
    CWaylandTestDisplay() {
        if (MissingTool().empty()) {
            m_keyboard.Ask("");
            m_pointer.Ask("");
        }
    }

    const char* Name() const override { return "wayland"; }
    std::string MissingTool() const override {
        const std::string missing = FirstMissingOf({"swaymsg", "grim", "python3"});
        if (!missing.empty())
            return missing;
        for (const char* tool : {"qh_wl_pointer", "qh_wl_keyboard"})
            if (access(ToolPath(tool).c_str(), X_OK) != 0)
                return ToolPath(tool);
        return "";
    }

    std::vector<TestWindow> Windows(pid_t pid) override {
        std::vector<TestWindow> out;
        for (const View& v : Views())
            if (v.pid == pid)
                out.push_back(v.window);
        return out;
    }

    bool Focus(const TestWindow& w) override {
        if (std::system(("swaymsg -q '[con_id=" + w.id + "] focus'").c_str()) != 0)
            return false;
        for (int i = 0; i < 50; ++i) {
            for (const View& v : Views())
                if (v.window.id == w.id && v.focused)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool Keys(const std::vector<std::string>& keysyms) override {
        std::string line;
        for (const std::string& k : keysyms)
            line += k + " ";
        return m_keyboard.Ask(line);
    }

    bool OffsetKeyTimes(int ms) override { return m_keyboard.Ask("@offset " + std::to_string(ms)); }

    std::string FocusedId() override {
        for (const View& v : Views())
            if (v.focused)
                return v.window.id;
        return "";
    }

    bool Pointer(const std::vector<PointerStep>& steps) override {
        const int scale = Scale();
        std::string line = "--extent " + std::to_string(m_width) + " " + std::to_string(m_height);
        for (const PointerStep& s : steps) {
            const std::string b = s.button == 3 ? " right" : "";
            switch (s.kind) {
            case PointerStep::Move:
                line += " move " + std::to_string(s.x / scale) + " " + std::to_string(s.y / scale);
                break;
            case PointerStep::Down: line += " down" + b; break;
            case PointerStep::Up: line += " up" + b; break;
            case PointerStep::Click: line += " click" + b; break;
            case PointerStep::Wait: line += " wait " + std::to_string(s.ms); break;
            }
        }
        return m_pointer.Ask(line);
    }

    bool Grab(const ScreenRect& a, Picture* out) override {
        const int scale = Scale();
        char shot[] = "/tmp/qh-grab.XXXXXX";
        const int fd = mkstemp(shot);
        if (fd < 0)
            return false;
        close(fd);
        const std::string geometry = std::to_string(a.x / scale) + "," +
                                     std::to_string(a.y / scale) + " " +
                                     std::to_string(a.width / scale) + "x" +
                                     std::to_string(a.height / scale);
        const bool ok = std::system(("grim -t ppm -g '" + geometry + "' '" + shot + "'").c_str()) ==
                            0 &&
                        ReadPpm(shot, out);
        unlink(shot);
        return ok;
    }

    std::vector<std::string> SetScale(int scale) override {
        std::system(("swaymsg -q output '*' scale " + std::to_string(scale)).c_str());
        return {};
    }

    bool PutAway(const TestWindow& w) override {
        // Back onto the workspace shown now: the output's focused one.
        m_home = OutputOf(
            "swaymsg -r -t get_workspaces | python3 -c 'import json,sys;"
            " print([w[\"name\"] for w in json.load(sys.stdin) if w[\"focused\"]][0])'");
        while (!m_home.empty() && m_home.back() == '\n')
            m_home.pop_back();
        if (m_home.empty())
            return false;
        const std::string command = "[con_id=" + w.id + "] move container to workspace qh-away";
        return std::system(("swaymsg -q " + Quoted(command)).c_str()) == 0;
    }
    bool BringBack(const TestWindow& w) override {
        if (m_home.empty())
            return false;
        const std::string command =
            "[con_id=" + w.id + "] move container to workspace \"" + m_home + "\"";
        return std::system(("swaymsg -q " + Quoted(command)).c_str()) == 0;
    }

private:
    std::string m_home;  // the workspace PutAway took a window from
    CToolProcess m_pointer{"qh_wl_pointer", "--stdin"};
    CToolProcess m_keyboard{"qh_wl_keyboard", nullptr};

    // The output's scale, and its size in logical pixels (the pointer's extent).
    int Scale() {
        std::istringstream in(OutputOf(
            "swaymsg -r -t get_outputs | python3 -c 'import json,sys; o=json.load(sys.stdin)[0];"
            " print(o[\"scale\"], o[\"rect\"][\"width\"], o[\"rect\"][\"height\"])'"));
        double scale = 1.0;
        if (in >> scale >> m_width >> m_height)
            return scale >= 1.0 ? int(scale + 0.5) : 1;
        return 1;
    }

    std::vector<View> Views() {
        const int scale = Scale();
        std::vector<View> out;
        std::istringstream lines(
            OutputOf("swaymsg -r -t get_tree | python3 -c " + Quoted(kViews) + " 2>/dev/null"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream f(line);
            View v;
            int focused = 0;
            if (!(f >> v.window.id >> v.window.place.x >> v.window.place.y >>
                  v.window.place.width >> v.window.place.height >> focused >> v.pid))
                continue;
            std::getline(f >> std::ws, v.window.title);
            v.focused = focused != 0;
            v.window.place.x *= scale;
            v.window.place.y *= scale;
            v.window.place.width *= scale;
            v.window.place.height *= scale;
            out.push_back(v);
        }
        return out;
    }

    int m_width = 1024, m_height = 768;
};

}  // namespace

std::unique_ptr<ITestDisplay> MakeWaylandTestDisplay() {
    return std::make_unique<CWaylandTestDisplay>();
}

}  // namespace qh::test

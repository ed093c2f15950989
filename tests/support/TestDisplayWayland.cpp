// The test display under a headless sway: its IPC (swaymsg) for windows, places, focus and the
// output's scale; wtype (a virtual keyboard) for keys; our qh_wl_pointer (a virtual pointer) for
// the pointer; grim for screenshots. sway speaks of logical pixels; this file turns them into
// the screen's pixels.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TestDisplay.h"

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

class CWaylandTestDisplay : public ITestDisplay {
public:
    const char* Name() const override { return "wayland"; }
    std::string MissingTool() const override {
        const std::string missing = FirstMissingOf({"swaymsg", "wtype", "grim", "python3"});
        if (!missing.empty())
            return missing;
        return access(Tool().c_str(), X_OK) == 0 ? "" : Tool();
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

    bool Key(const std::string& keysym) override {
        // A fresh virtual keyboard each call: without the pause its first press is lost now
        // and then, while the client learns the new keymap.
        return std::system(("wtype -s 150 -k " + keysym).c_str()) == 0;
    }

    bool Pointer(const std::vector<PointerStep>& steps) override {
        const int scale = Scale();
        std::string cmd = Quoted(Tool()) + " --extent " + std::to_string(m_width) + " " +
                          std::to_string(m_height);
        for (const PointerStep& s : steps) {
            const std::string b = s.button == 3 ? " right" : "";
            switch (s.kind) {
            case PointerStep::Move:
                cmd += " move " + std::to_string(s.x / scale) + " " + std::to_string(s.y / scale);
                break;
            case PointerStep::Down: cmd += " down" + b; break;
            case PointerStep::Up: cmd += " up" + b; break;
            case PointerStep::Click: cmd += " click" + b; break;
            case PointerStep::Wait: cmd += " wait " + std::to_string(s.ms); break;
            }
        }
        return std::system(cmd.c_str()) == 0;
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

private:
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

    static std::string Tool() {
        const char* bin = std::getenv("QH_BIN_DIR");
        if (bin != nullptr)
            return std::string(bin) + "/qh_wl_pointer";
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
        std::string dir = n > 0 ? std::string(self, std::size_t(n)) : std::string();
        return dir.substr(0, dir.rfind('/') + 1) + "qh_wl_pointer";
    }

    int m_width = 1024, m_height = 768;
};

}  // namespace

std::unique_ptr<ITestDisplay> MakeWaylandTestDisplay() {
    return std::make_unique<CWaylandTestDisplay>();
}

}  // namespace qh::test

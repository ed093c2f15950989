// The test display under X: xdotool (XTest) for keys and the pointer, ImageMagick's import for
// screenshots.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/TestDisplay.h"

namespace qh::test {

namespace {

// Keeps no state between calls. Each action builds a shell command, waits for it and takes exit
// status 0 as success. Window ids are the decimal numbers xdotool prints, held as text and put
// back into later commands as they are. Places are the root window's own pixels, so nothing is
// scaled on the way in or out.
class CXTestDisplay : public ITestDisplay {
public:
    const char* Name() const override { return "x"; }
    std::string MissingTool() const override { return FirstMissingOf({"xdotool", "xwininfo", "import"}); }

    std::vector<TestWindow> Windows(pid_t pid) override {
        std::vector<TestWindow> out;
        // Asked afresh each time rather than with --sync: a window that goes away while xdotool
        // walks the tree ends that search with an X error.
        std::istringstream ids(
            OutputOf("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
        std::string id;
        // One id per visible window; when the search finds none the loop does not run and the list
        // stays empty.
        while (ids >> id) {
            TestWindow w;
            w.id = id;
            w.title = FirstLineOf("xdotool getwindowname " + id + " 2>/dev/null");
            std::istringstream geometry(
                OutputOf("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
            std::string item;
            // Each word is a NAME=value pair. sscanf stores nothing unless the literal prefix
            // matches, so a word such as X=120 sets just place.x, and the four calls can be tried
            // on every word in whatever order they come.
            while (geometry >> item) {
                std::sscanf(item.c_str(), "X=%d", &w.place.x);
                std::sscanf(item.c_str(), "Y=%d", &w.place.y);
                std::sscanf(item.c_str(), "WIDTH=%d", &w.place.width);
                std::sscanf(item.c_str(), "HEIGHT=%d", &w.place.height);
            }
            out.push_back(w);
        }
        // The root's children from the top of the stack down (no window manager reparents
        // them on the test display).
        std::istringstream tree(OutputOf("xwininfo -root -children 2>/dev/null"));
        std::vector<unsigned long> topDown;
        std::string line;
        while (std::getline(tree, line)) {
            unsigned long xid = 0;
            // Heading lines do not begin with a hexadecimal number and drop out here, which leaves
            // the children in their stacking order.
            if (std::sscanf(line.c_str(), " 0x%lx", &xid) == 1)
                topDown.push_back(xid);
        }
        // The index in the stack, 0 being the topmost window, or -1 for a window that is not a
        // direct child of the root. The ids are compared as numbers because xwininfo prints
        // 0x1e00003 where xdotool prints 31457283.
        auto depth = [&](const TestWindow& w) {
            const unsigned long xid = std::stoul(w.id);
            for (std::size_t i = 0; i < topDown.size(); ++i)
                if (topDown[i] == xid)
                    return long(i);
            return -1L;
        };
        // A larger index lies deeper, so it sorts first: windows at 0, 2 and 1 come out as 2, 1,
        // 0, with the topmost after those below it. Those at -1 follow them, in the order the
        // search gave.
        std::stable_sort(out.begin(), out.end(), [&](const TestWindow& a, const TestWindow& b) {
            return depth(a) > depth(b);
        });
        return out;
    }

    bool Focus(const TestWindow& w) override {
        // GTK takes no key events sent to a window without the focus.
        return std::system(("xdotool windowfocus --sync " + w.id).c_str()) == 0;
    }

    bool Keys(const std::vector<std::string>& keysyms) override {
        // xdotool key without a key is an error, so an empty list must not reach it.
        if (keysyms.empty())
            return true;
        std::string cmd = "xdotool key";
        for (const std::string& k : keysyms)
            cmd += " " + k;
        return std::system(cmd.c_str()) == 0;
    }

    // The id has the same decimal form as those from Windows, so the two can be compared as text.
    std::string FocusedId() override { return FirstLineOf("xdotool getwindowfocus 2>/dev/null"); }

    // Joins the steps into a single xdotool command, which runs them in order. A move to 10,20, a
    // click of button 1 and a wait of 250 ms become "xdotool mousemove 10 20 click 1 sleep
    // 0.250000".
    bool Pointer(const std::vector<PointerStep>& steps) override {
        if (steps.empty())
            return true;
        std::string cmd = "xdotool";
        for (const PointerStep& s : steps) {
            const std::string b = std::to_string(s.button);
            switch (s.kind) {
            case PointerStep::Move:
                cmd += " mousemove " + std::to_string(s.x) + " " + std::to_string(s.y);
                break;
            case PointerStep::Down: cmd += " mousedown " + b; break;
            case PointerStep::Up: cmd += " mouseup " + b; break;
            case PointerStep::Click: cmd += " click " + b; break;
            // sleep takes seconds; dividing by 1000.0 keeps the fraction that an integer division
            // would drop.
            case PointerStep::Wait: cmd += " sleep " + std::to_string(s.ms / 1000.0); break;
            }
        }
        return std::system(cmd.c_str()) == 0;
    }

    bool Grab(const ScreenRect& a, Picture* out) override {
        // A writable array, since mkstemp puts the chosen name in place of the X's.
        char shot[] = "/tmp/qh-grab.XXXXXX";
        const int fd = mkstemp(shot);
        if (fd < 0)
            return false;
        close(fd);
        // The name has no extension, so the ppm: prefix sets the format. A 200 by 100 area at
        // 10,20 is cropped as 200x100+10+20, and +repage then drops that offset from the picture.
        const std::string cmd = "import -window root -crop " + std::to_string(a.width) + "x" +
                                std::to_string(a.height) + "+" + std::to_string(a.x) + "+" +
                                std::to_string(a.y) + " +repage -depth 8 ppm:'" + shot + "'";
        const bool ok = std::system(cmd.c_str()) == 0 && ReadPpm(shot, out);
        unlink(shot);
        return ok;
    }

    // The display itself stays as it is. GDK takes its scale from GDK_SCALE when a program starts,
    // so the setting is handed back for the environment of a program still to be started.
    std::vector<std::string> SetScale(int scale) override {
        if (scale == 1)
            return {};
        return {"GDK_SCALE=" + std::to_string(scale)};
    }

    // An unmapped window is no longer visible, so Windows leaves it out until BringBack maps it
    // again; the caller has to keep the TestWindow for its id.
    bool PutAway(const TestWindow& w) override {
        return std::system(("xdotool windowunmap " + w.id + " 2>/dev/null").c_str()) == 0;
    }
    bool BringBack(const TestWindow& w) override {
        return std::system(("xdotool windowmap " + w.id + " 2>/dev/null").c_str()) == 0;
    }
};

}  // namespace

std::unique_ptr<ITestDisplay> MakeXTestDisplay() {
    return std::make_unique<CXTestDisplay>();
}

}  // namespace qh::test

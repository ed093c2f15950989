/*
 * Turns an strace log of one recording into the file contents that a power cut could leave on
 * disk. TraceCommand gives the shell prefix that makes the log, ReadTrace parses it into
 * FileEvents in the order the calls completed, and ForEachCrashState replays those events and
 * hands each distinct state to a callback. The replay keeps one file image per creation or sync
 * and a list of the pieces written since, so a state is an image plus the pieces that reached the
 * disk. The strace options and the parser depend on each other: a change to one needs a matching
 * change to the other.
 */
#include "tests/reliability/CrashStates.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

namespace qh::test {

// The result is a prefix ending in a space, to which the caller appends the command. Options
// already in ASAN_OPTIONS are kept and the new one is joined on with a colon. The log path stands
// in single quotes, so it must not contain one.
std::string TraceCommand(const std::string& logPath) {
    // -T: how long each call took, so a sync counts from when it returned; -e write=all: every
    // written byte, in hex beneath its call. The leak check of a sanitizer build cannot run
    // under a tracer; the same program's other tests run it.
    return "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
           "strace -f -ttt -T -y -qq --seccomp-bpf "
           "-e trace=openat,write,pwrite64,fdatasync,fsync,lseek,ftruncate "
           "-e write=all -o '" +
           logPath + "' ";
}

namespace {

// One completed call of the log, its bytes gathered from the dump beneath it.
struct Call {
    double start = 0, took = 0;
    std::string text;  // "name(args) = result"
    std::vector<unsigned char> dump;
    bool valid = false;
};

// "/a/b.wav" gives "/a", "/b.wav" gives "/", and a bare "b.wav" gives ".". The result is compared
// as text with the paths strace prints, so the path must be spelled as strace shows it.
std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// "3</a/b.wav>, ..." -> fd 3 and "/a/b.wav".
bool FdArg(const std::string& args, int* fd, std::string* path) {
    char* end = nullptr;
    *fd = static_cast<int>(std::strtol(args.c_str(), &end, 10));
    // Without the "<path>" that -y adds, the descriptor cannot be tied to a file, and the caller
    // skips the call.
    if (end == args.c_str() || *end != '<')
        return false;
    const char* close = std::strchr(end, '>');
    if (close == nullptr)
        return false;
    path->assign(static_cast<const char*>(end) + 1, close);
    return true;
}

// Follows the position of each descriptor through openat, lseek and write, because a plain write
// does not log the offset it went to. Calls must therefore be passed to Take in the order they
// completed.
class CTraceReader {
public:
    CTraceReader(const std::string& path, std::vector<FileEvent>* events)
        : m_path(path), m_folder(Folder(path)), m_events(events) {}

    // Returns false only when the log lacks bytes of a write to the file; calls that do not matter
    // here are passed over with true.
    bool Take(const Call& call, std::string* why) {
        const std::size_t paren = call.text.find('(');
        // The last ") = " is taken, since the arguments may themselves contain that text.
        const std::size_t eq = call.text.rfind(") = ");
        if (paren == std::string::npos || eq == std::string::npos)
            return true;
        const std::string name = call.text.substr(0, paren);
        const std::string args = call.text.substr(paren + 1, eq - paren - 1);
        const std::string result = call.text.substr(eq + 4);
        // The number is read up to the first other character: "3</a/b.wav>" gives 3, "-1 EIO
        // (...)" gives -1.
        const long long ret = std::strtoll(result.c_str(), nullptr, 10);
        if (ret < 0)
            return true;  // a call that failed changed nothing
        FileEvent e;
        e.endTime = call.start + call.took;
        if (name == "openat") {
            int fd = 0;
            std::string opened;
            if (!FdArg(result, &fd, &opened))
                return true;
            // Descriptor numbers are reused after a close, so each open starts the position
            // afresh.
            m_pos[fd] = 0;
            m_paths[fd] = opened;
            if (opened == m_path && args.find("O_TRUNC") != std::string::npos) {
                e.kind = FileEvent::Create;
                m_events->push_back(std::move(e));
            }
            return true;
        }
        int fd = 0;
        std::string target;
        if (!FdArg(args, &fd, &target))
            return true;
        if (name == "lseek") {
            // lseek returns the resulting absolute position, so its offset and whence need no
            // decoding.
            m_pos[fd] = static_cast<std::uint64_t>(ret);
            return true;
        }
        if ((name == "fsync" || name == "fdatasync") && (target == m_path || target == m_folder)) {
            e.kind = target == m_path ? FileEvent::Sync : FileEvent::FolderSync;
            m_events->push_back(std::move(e));
            return true;
        }
        if (target != m_path)
            return true;
        if (name == "ftruncate") {
            e.kind = FileEvent::Truncate;
            // The length is the last argument; searching from the end keeps a comma in the path
            // from being taken for the separator.
            e.offset = std::strtoull(args.substr(args.rfind(',') + 1).c_str(), nullptr, 10);
            m_events->push_back(std::move(e));
            return true;
        }
        if (name != "write" && name != "pwrite64")
            return true;
        // A write whose bytes are incomplete would make every state built on it wrong, so the
        // whole reading stops here.
        if (call.dump.size() != static_cast<std::size_t>(ret)) {
            *why = "the log holds " + std::to_string(call.dump.size()) + " of the " +
                   std::to_string(ret) + " bytes of: " + call.text;
            return false;
        }
        e.kind = FileEvent::Write;
        if (name == "write") {
            e.offset = m_pos[fd];
            m_pos[fd] += static_cast<std::uint64_t>(ret);
        } else {
            // pwrite64 names its own offset and leaves the descriptor's position where it was.
            e.offset = std::strtoull(args.substr(args.rfind(',') + 1).c_str(), nullptr, 10);
        }
        e.bytes = call.dump;
        m_events->push_back(std::move(e));
        return true;
    }

private:
    std::string m_path, m_folder;
    std::vector<FileEvent>* m_events;
    std::map<int, std::uint64_t> m_pos;
    std::map<int, std::string> m_paths;
};

// " | 00000  52 49 46 46 ...  RIFF... |": the bytes of one dump line.
void ReadDump(const std::string& line, std::vector<unsigned char>* bytes) {
    std::size_t at = line.find_first_not_of(' ', 3);  // past " | "
    at = line.find(' ', at);                          // past the offset
    if (at == std::string::npos)
        return;
    at += 2;
    // Sixteen bytes take 48 columns: 32 digits, 15 single spaces and one more in the middle gap.
    // Stopping there keeps letters of the text column, such as "fa", from being read as hex.
    const std::string hex = line.substr(at, 48);
    for (std::size_t i = 0; i + 1 < hex.size(); ++i) {
        if (hex[i] == ' ')
            continue;
        bytes->push_back(
            static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
        // Steps over the pair's second digit; the loop's own step then reaches the space.
        ++i;
    }
}

}  // namespace

// A call's dump comes on the lines below it, so each call is held in last until the next line that
// is no dump, and only then given to the reader. On failure why is set and events may hold part of
// the log.
bool ReadTrace(const std::string& logPath, const std::string& path, std::vector<FileEvent>* events,
               std::string* why) {
    std::ifstream in(logPath);
    if (!in) {
        *why = "no log at " + logPath;
        return false;
    }
    events->clear();
    CTraceReader reader(path, events);
    std::map<long, Call> unfinished;  // by thread
    Call last;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(" | ", 0) == 0) {
            if (last.valid)
                ReadDump(line, &last.dump);
            continue;
        }
        // The held call must be taken before last is reset, and its dump is complete by now.
        if (last.valid && !reader.Take(last, why))
            return false;
        last = Call();
        char* end = nullptr;
        // A line begins with the thread's id and the start time in seconds, as in "1234
        // 1700000000.25 fsync(...".
        const long tid = std::strtol(line.c_str(), &end, 10);
        const double start = std::strtod(end, &end);
        std::string text = end;
        text.erase(0, text.find_first_not_of(' '));
        Call call;
        const std::size_t unf = text.find(" <unfinished ...>");
        if (unf != std::string::npos) {
            call.start = start;
            call.text = text.substr(0, unf);
            // Another thread's call interrupted this one. The first half waits with its start
            // time, so that start plus duration still gives the moment the call ended.
            unfinished[tid] = call;
            continue;
        }
        if (text.rfind("<... ", 0) == 0) {
            const std::size_t resumed = text.find(" resumed>");
            auto it = unfinished.find(tid);
            if (resumed == std::string::npos || it == unfinished.end())
                continue;
            call = it->second;
            unfinished.erase(it);
            // Skips the 9 characters of " resumed>", so "fsync(3</a/b.wav>" and ") = 0 <0.5>" join
            // into one ordinary call.
            call.text += text.substr(resumed + 9);
        } else {
            call.start = start;
            call.text = text;
        }
        // "... = 0 <0.000123>": the call's time at the end.
        const std::size_t took = call.text.rfind(" <");
        if (took != std::string::npos && call.text.back() == '>') {
            call.took = std::strtod(call.text.c_str() + took + 2, nullptr);
            call.text.erase(took);
        }
        call.valid = true;
        last = std::move(call);
    }
    // No line follows the last call to trigger its taking, so it is taken here.
    return !last.valid || reader.Take(last, why);
}

namespace {

// The part of one write that falls within a single page, or a truncation, for which offset is the
// new length and bytes is 0.
struct Piece {
    std::size_t event;
    std::uint64_t offset;     // in the file
    std::size_t from, bytes;  // in the event's bytes
    bool truncate;
};

// States are kept as indices into the images and pieces, and their bytes are built only when they
// are checked.
struct StateKey {
    bool exists;
    std::size_t base;  // the image the last sync left
    std::size_t syncs;
    std::vector<std::size_t> pieces;  // applied on top, in the order written
};

}  // namespace

std::size_t ForEachCrashState(const std::vector<FileEvent>& events, const CrashModel& model,
                              const std::function<bool(const CrashState&, double)>& check) {
    std::vector<Piece> pieces;
    // Starts with one empty image, so that bases.back() is valid even before a Create.
    std::vector<std::vector<unsigned char>> bases(1);
    std::size_t syncs = 0;
    std::vector<std::size_t> pending;
    bool nameDurable = false;
    std::map<std::string, std::pair<StateKey, double>> states;
    // The fixed seed makes the same log give the same random choices on every run.
    std::mt19937 random(28);

    // Records a state on top of the newest image. One that recurs is kept once with its latest
    // time, the strictest for a caller that expects more data as time passes.
    auto note = [&](bool exists, const std::vector<std::size_t>& applied, double until) {
        std::string key = exists ? std::to_string(bases.size() - 1) + ":" : "missing";
        if (exists)
            for (std::size_t p : applied)
                key += std::to_string(p) + ",";
        auto it = states.find(key);
        if (it == states.end())
            states.emplace(
                key, std::make_pair(StateKey{exists, bases.size() - 1, syncs, applied}, until));
        else if (until > it->second.second)
            it->second.second = until;
    };

    for (std::size_t i = 0; i < events.size(); ++i) {
        const FileEvent& e = events[i];
        switch (e.kind) {
            case FileEvent::Create:
                // A new empty image is added and older ones stay, because states already noted
                // refer to them by index.
                bases.emplace_back();
                pending.clear();
                nameDurable = false;
                syncs = 0;
                break;
            case FileEvent::Write:
                for (std::size_t from = 0; from < e.bytes.size();) {
                    const std::uint64_t at = e.offset + from;
                    // With pages of 4096 bytes, a write of 5000 at offset 4000 becomes pieces of
                    // 96, 4096 and 808 bytes, at 4000, 4096 and 8192.
                    const std::size_t room = model.nPageBytes - at % model.nPageBytes;
                    const std::size_t n = std::min(room, e.bytes.size() - from);
                    pending.push_back(pieces.size());
                    pieces.push_back({i, at, from, n, false});
                    from += n;
                }
                break;
            case FileEvent::Truncate:
                pending.push_back(pieces.size());
                pieces.push_back({i, e.offset, 0, 0, true});
                break;
            // Folds the pending pieces into a copy of the newest image in the order written, so
            // later writes win. Gaps that a resize opens are filled with zeros.
            case FileEvent::Sync: {
                std::vector<unsigned char> image = bases.back();
                for (std::size_t p : pending) {
                    const Piece& piece = pieces[p];
                    if (piece.truncate) {
                        image.resize(piece.offset);
                        continue;
                    }
                    if (image.size() < piece.offset + piece.bytes)
                        image.resize(piece.offset + piece.bytes);
                    std::memcpy(image.data() + piece.offset,
                                events[piece.event].bytes.data() + piece.from, piece.bytes);
                }
                bases.push_back(std::move(image));
                pending.clear();
                ++syncs;
                break;
            }
            case FileEvent::FolderSync:
                nameDurable = true;
                break;
        }
        // These states last until the next call has ended.
        const double until = i + 1 < events.size() ? events[i + 1].endTime : e.endTime;
        // Syncing the file does not make its name durable; until the folder is synced, the file
        // may be absent as well as present.
        if (!nameDurable)
            note(false, {}, until);
        // A disk that writes in order leaves some first part of the pending pieces: for 3, 4 and 5
        // that is none, 3, 3 4, or all three.
        std::vector<std::size_t> applied;
        note(true, applied, until);
        for (std::size_t p : pending) {
            applied.push_back(p);
            note(true, applied, until);
        }
        if (!model.reorder)
            continue;
        // A file system that reorders writes back whole pages, each as its latest content
        // (a page holds every write to it up to the moment it went out); which pages go out
        // before a cut is its choice.
        std::map<std::uint64_t, std::vector<std::size_t>> byPage;
        for (std::size_t p : pending)
            byPage[pieces[p].offset / model.nPageBytes].push_back(p);
        std::vector<const std::vector<std::size_t>*> pages;
        for (const auto& entry : byPage)
            pages.push_back(&entry.second);
        const std::size_t n = pages.size();
        if (n < 2)
            continue;
        // Decides by page but walks pending, so the chosen pieces are still applied in the order
        // written. The number given to chosen is the page's rank in byPage, not its page number.
        auto noteChosen = [&](const std::function<bool(std::size_t)>& chosen) {
            applied.clear();
            for (std::size_t p : pending)
                if (chosen(static_cast<std::size_t>(std::distance(
                        byPage.begin(), byPage.find(pieces[p].offset / model.nPageBytes)))))
                    applied.push_back(p);
            note(true, applied, until);
        };
        if (n <= model.nAllSubsetsUpTo) {
            // The empty and the full set are left out, having been noted above: 3 pages give masks
            // 1 to 6. The shift requires nAllSubsetsUpTo to stay below 32.
            for (std::uint32_t mask = 1; mask + 1 < (1u << n); ++mask)
                noteChosen([mask](std::size_t b) { return (mask & (1u << b)) != 0; });
            continue;
        }
        // Too many pages for every subset: each page is tried alone and as the one missing, 2n
        // states, and then random halves are added. Repeats merge in note.
        for (std::size_t b = 0; b < n; ++b) {
            noteChosen([b](std::size_t c) { return c == b; });
            noteChosen([b](std::size_t c) { return c != b; });
        }
        for (std::size_t r = 0; r < model.nRandomSubsets; ++r) {
            std::vector<bool> chosen(n);
            for (std::size_t b = 0; b < n; ++b)
                chosen[b] = (random() & 1u) != 0;
            noteChosen([&chosen](std::size_t b) { return chosen[b]; });
        }
    }

    std::size_t checked = 0;
    CrashState state;
    // The order is that of the key text, not of time: "10:" comes before "2:". The first state a
    // callback rejects is therefore not necessarily the earliest.
    for (const auto& [key, entry] : states) {
        const StateKey& k = entry.first;
        state.exists = k.exists;
        // Starts again from the image each time; state is reused, so a callback that wants to keep
        // the bytes must copy them.
        state.bytes = bases[k.base];
        state.syncs = k.syncs;
        state.how = k.exists ? "after sync " + std::to_string(k.base) + ", pieces " : "no file";
        for (std::size_t p : k.pieces) {
            const Piece& piece = pieces[p];
            state.how += std::to_string(piece.offset) + "+" + std::to_string(piece.bytes) + " ";
            if (piece.truncate) {
                state.bytes.resize(piece.offset);
                continue;
            }
            if (state.bytes.size() < piece.offset + piece.bytes)
                state.bytes.resize(piece.offset + piece.bytes);
            std::memcpy(state.bytes.data() + piece.offset,
                        events[piece.event].bytes.data() + piece.from, piece.bytes);
        }
        // Counted before the call, so the total includes the state at which the callback stopped.
        ++checked;
        if (!check(state, entry.second))
            break;
    }
    return checked;
}

}  // namespace qh::test

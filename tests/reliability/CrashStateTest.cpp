// Power cuts, replayed from a log: the probe records the counting signal in real time under
// strace, and every state of the file that a cut could leave at any moment is checked. Each
// must be a WAV file that our strict check (and, for a sample, sox, ffprobe and Python's wave)
// reads, whose header claims no more than it holds, and which holds every frame captured more
// than 2 s before that moment. Logs of writers that sync in a wrong order, made from the real
// one, must fail the same check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <fstream>
#include <functional>

#include "tests/reliability/CrashStates.h"
#include "tests/support/Commands.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WavCheck.h"
#include "tests/support/WavReaders.h"

namespace {

using qh::test::CrashModel;
using qh::test::CrashState;
using qh::test::FileEvent;

constexpr double kRate = 44100.0;
constexpr double kPromise = 2.0;            // seconds a cut may take
constexpr long long kFrames = 5 * 44100;    // the recording's length
constexpr std::size_t kReadersEvery = 40;   // one state in so many also goes to the readers

// A folder in memory when there is one: the log and the thousands of states are written fast,
// and a sync there returns at once, so the writer's timing is its own.
class CFastFolder {
public:
    CFastFolder() {
        char shm[] = "/dev/shm/qh-crash-XXXXXX";
        if (access("/dev/shm", W_OK) == 0 && mkdtemp(shm) != nullptr) {
            m_path = shm;
        } else {
            m_scratch = std::make_unique<qh::test::CScratchFolder>("qh-crash");
            m_path = m_scratch->Path();
        }
    }
    ~CFastFolder() {
        if (!m_scratch)
            qh::test::RunCommand("rm -rf '" + m_path + "'");
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::unique_ptr<qh::test::CScratchFolder> m_scratch;
};

struct Recording {
    std::string error;  // why there is none
    std::vector<FileEvent> events;
    double opened = 0;  // when the file was created
    std::uint64_t frames = 0;
};

bool WriteState(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The frames a state left at `until` must hold: all captured more than 2 s before. The device
// delivers no frame before its time and starts after the file is created.
std::uint64_t Required(const Recording& r, double until) {
    const double seconds = until - r.opened - kPromise;
    if (seconds <= 0)
        return 0;
    const auto frames = static_cast<std::uint64_t>(std::floor(seconds * kRate));
    return frames < r.frames ? frames : r.frames;
}

// The first fault of any state, or "".
std::string CheckStates(const Recording& r, const CrashModel& model, std::size_t* pChecked,
                        std::size_t* pRequiring) {
    CFastFolder folder;
    const std::string path = folder.File("state.wav");
    std::string fault;
    std::size_t requiring = 0, sampled = 0;
    *pChecked = qh::test::ForEachCrashState(
        r.events, model, [&](const CrashState& state, double until) {
            const std::uint64_t required = Required(r, until);
            const std::string at = " (" + state.how + "; at " +
                                   std::to_string(until - r.opened) + " s, " +
                                   std::to_string(required) + " frames due)";
            if (required > 0)
                ++requiring;
            if (!state.exists) {
                if (required > 0)
                    fault = "the file may be missing" + at;
                return fault.empty();
            }
            // Before its first sync the file may be cut before its header: nothing is due yet.
            if (state.syncs == 0 && state.bytes.size() < 44 && required == 0)
                return true;
            if (!WriteState(path, state.bytes)) {
                fault = "cannot write " + path;
                return false;
            }
            qh::test::CCountingCheck counting;
            qh::test::WavFacts facts;
            std::string why;
            if (!qh::test::CheckWav(path, qh::test::WavEnd::MayGoOn, &counting, &facts, &why)) {
                fault = why + at;
                return false;
            }
            if (facts.frames < required) {
                fault = "holds " + std::to_string(facts.frames) + " frames" + at;
                return false;
            }
            // (An empty recording, its header alone, makes ffprobe doubt its format; the strict
            // check reads it.)
            if (facts.frames > 0 && sampled++ % kReadersEvery == 0) {
                const std::string readers = qh::test::ReadersDisagree(path, facts.frames);
                if (!readers.empty()) {
                    fault = readers + at;
                    return false;
                }
            }
            return true;
        });
    *pRequiring = requiring;
    return fault;
}

class CrashStates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new CFastFolder();
        s_recording = new Recording();
        Recording& r = *s_recording;
        const std::string base = s_folder->File("take");
        const std::string log = s_folder->File("trace.log");
        int status = -1;
        const std::string out = qh::test::RunCommand(
            qh::test::TraceCommand(log) + "'" + qh::test::BinDir() + "/record_probe' '" + base +
                "' --realtime --frames " + std::to_string(kFrames) + " 2>&1",
            &status);
        const std::size_t stopped = out.find("stopped ");
        if (status != 0 || stopped == std::string::npos) {
            r.error = "the probe under strace ended with " + std::to_string(status) + ": " + out;
            return;
        }
        r.frames = std::strtoull(out.c_str() + stopped + 8, nullptr, 10);
        if (!qh::test::ReadTrace(log, base + ".wav", &r.events, &r.error))
            return;
        for (const FileEvent& e : r.events)
            if (e.kind == FileEvent::Create) {
                r.opened = e.endTime;
                break;
            }
        if (r.opened == 0)
            r.error = "the log shows no creation of " + base + ".wav";
        std::string why;
        qh::test::WavFacts facts;
        if (r.error.empty() && !qh::test::CheckWav(base + ".wav", qh::test::WavEnd::Exact, nullptr,
                                                   &facts, &why))
            r.error = "the recording itself: " + why;
    }
    static void TearDownTestSuite() {
        delete s_recording;
        delete s_folder;
    }
    void SetUp() override { ASSERT_EQ(s_recording->error, ""); }

    static CFastFolder* s_folder;
    static Recording* s_recording;
};

CFastFolder* CrashStates::s_folder = nullptr;
Recording* CrashStates::s_recording = nullptr;

TEST_F(CrashStates, EveryStateACutMayLeaveIsReadableAndHoldsAllButTheLastTwoSeconds) {
    std::size_t checked = 0, requiring = 0;
    EXPECT_EQ(CheckStates(*s_recording, CrashModel{}, &checked, &requiring), "");
    // The check has teeth: most states are due frames.
    EXPECT_GT(requiring, checked / 2) << checked << " states";
    std::printf("%zu crash states checked, %zu of them due frames\n", checked, requiring);
    EXPECT_GE(s_recording->frames, static_cast<std::uint64_t>(kFrames));
}

// The same log as other writers would have left it, each one wrong in its own way.
std::vector<FileEvent> WithoutSyncs(std::vector<FileEvent> events) {
    std::vector<FileEvent> out;
    for (auto& e : events)
        if (e.kind != FileEvent::Sync && e.kind != FileEvent::FolderSync)
            out.push_back(std::move(e));
    return out;
}

// The header written again with its sizes (the first one follows the file's creation).
bool IsHeaderWrite(const FileEvent& e) {
    return e.kind == FileEvent::Write && e.offset == 0 && e.bytes.size() == 44;
}

// The header's sizes synced before the data they describe: data..., sync, header..., sync
// becomes header..., sync, data..., sync.
std::vector<FileEvent> HeaderBeforeData(const std::vector<FileEvent>& events) {
    std::vector<FileEvent> out;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const FileEvent& e = events[i];
        if (!(e.kind == FileEvent::Sync && i + 1 < events.size() && IsHeaderWrite(events[i + 1]))) {
            out.push_back(e);
            continue;
        }
        std::vector<FileEvent> data;  // written since the last sync
        while (!out.empty() && out.back().kind == FileEvent::Write && !IsHeaderWrite(out.back())) {
            data.insert(data.begin(), out.back());
            out.pop_back();
        }
        while (i + 1 < events.size() && IsHeaderWrite(events[i + 1]))
            out.push_back(events[++i]);
        out.push_back(e);
        out.insert(out.end(), data.begin(), data.end());
    }
    // The calls keep their times: only what each one did moves.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].endTime = events[i].endTime;
    return out;
}

// One sync only, after the header: the data has not been synced before it.
std::vector<FileEvent> NoSyncBeforeHeader(std::vector<FileEvent> events) {
    std::vector<FileEvent> out;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (!(events[i].kind == FileEvent::Sync && i + 1 < events.size() &&
              IsHeaderWrite(events[i + 1])))
            out.push_back(std::move(events[i]));
    return out;
}

TEST_F(CrashStates, TheCheckFailsOnWritersThatSyncWrongly) {
    struct Case {
        const char* writer;
        std::function<std::vector<FileEvent>(const std::vector<FileEvent>&)> make;
        bool inOrderCatchesIt;  // a disk that writes in order shows the fault too
    };
    const Case cases[] = {
        {"no syncs at all (the writers before)", WithoutSyncs, true},
        {"the header synced before its data", HeaderBeforeData, true},
        {"one sync, after the header", NoSyncBeforeHeader, false},
    };
    for (const Case& c : cases) {
        Recording wrong = *s_recording;
        wrong.events = c.make(s_recording->events);
        std::size_t checked = 0, requiring = 0;
        const std::string fault = CheckStates(wrong, CrashModel{}, &checked, &requiring);
        EXPECT_NE(fault, "") << c.writer;
        std::printf("%s: %s\n", c.writer, fault.c_str());
        CrashModel inOrder;
        inOrder.reorder = false;
        EXPECT_EQ(CheckStates(wrong, inOrder, &checked, &requiring) != "", c.inOrderCatchesIt)
            << c.writer;
    }
}

}  // namespace

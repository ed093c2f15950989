// Power cuts, replayed from a log: the probe records the counting signal in real time under
// strace, as WAV, as MP3 and as FLAC, and every state of the file that a cut could leave at any
// moment is checked. Each must be a file that our strict check (and, for a sample, sox, ffprobe
// and Python's wave, mpg123, or flac and ffmpeg) reads, whose header or tag claims no more than
// it holds, and which
// holds every frame captured more than 2 s before that moment. Logs of writers that sync in a wrong
// order, made from the real one, must fail the same check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>

#include "record/Mp3Writer.h"
#include "tests/reliability/CrashStates.h"
#include "tests/support/FlacCheck.h"
#include "tests/support/Commands.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WavCheck.h"
#include "tests/support/WavReaders.h"

namespace {

using qh::test::CrashModel;
using qh::test::CrashState;
using qh::test::FileEvent;

constexpr double kRate = 44100.0;
constexpr double kPromise = 2.0;          // seconds a cut may take
constexpr long long kFrames = 5 * 44100;  // the recording's length
// One state in so many also goes to the readers (three for WAV, one for the fewer MP3 states).
constexpr std::size_t kWavReadersEvery = 40;
constexpr std::size_t kMp3ReadersEvery = 8;
constexpr std::size_t kFlacReadersEvery = 8;

enum class Kind { Wav, Mp3, Flac };
const char* Extension(Kind kind) {
    return kind == Kind::Mp3 ? ".mp3" : kind == Kind::Flac ? ".flac" : ".wav";
}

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
    std::string path;
    Kind kind = Kind::Wav;
    std::vector<FileEvent> events;
    double opened = 0;  // when the file was created
    std::uint64_t frames = 0;
    double unsafe = 0;  // the most seconds the core said were not yet durable
};

bool WriteState(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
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

// A WAV state: our strict check (sizes against the file, the counting signal through all the
// data the header declares), then the frames due, and for a sample the three readers.
std::string CheckWavState(const std::string& path, std::uint64_t required, bool readers) {
    qh::test::CCountingCheck counting;
    qh::test::WavFacts facts;
    std::string why;
    if (!qh::test::CheckWav(path, qh::test::WavEnd::MayGoOn, &counting, &facts, &why))
        return why;
    if (facts.frames < required)
        return "holds " + std::to_string(facts.frames) + " frames";
    // (An empty recording, its header alone, makes ffprobe doubt its format; the strict check
    // reads it.)
    return readers && facts.frames > 0 ? qh::test::ReadersDisagree(path, facts.frames) : "";
}

std::uint32_t Be32(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// An MP3 state: whole frames from the start; a length tag in the first frame, once there,
// claiming no more frames than follow it; the frames due decodable (less the encoder's delay);
// for a sample, mpg123 decodes it without an error.
std::string CheckMp3State(const std::string& path, const std::vector<unsigned char>& bytes,
                          std::uint64_t required, bool reader) {
    constexpr std::uint64_t kFrameSamples = 1152, kDelay = 576 + 529;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "cannot read " + path;
    std::uint64_t samples = 0;
    qh::CMp3Writer::WholeFrames(f, bytes.size(), &samples);
    std::fclose(f);
    const std::uint64_t frames = samples / kFrameSamples;
    // The first frame is the tag's (Info, after the 32 bytes of side information).
    const bool tagged = bytes.size() >= 48 && (std::memcmp(&bytes[36], "Info", 4) == 0 ||
                                               std::memcmp(&bytes[36], "Xing", 4) == 0);
    if (tagged && (Be32(bytes, 40) & 1u) != 0 && Be32(bytes, 44) + 1 > frames)
        return "the tag claims " + std::to_string(Be32(bytes, 44)) + " frames, " +
               std::to_string(frames) + " are whole";
    const std::uint64_t audio = frames > 1 ? (frames - 1) * kFrameSamples : 0;
    const std::uint64_t decodable = audio > kDelay ? audio - kDelay : 0;
    if (decodable < required)
        return "decodes to " + std::to_string(decodable) + " frames";
    if (reader && frames > 1) {
        int status = -1;
        const std::string said = qh::test::RunCommand("mpg123 -t -q '" + path + "' 2>&1", &status);
        if (status != 0)
            return "mpg123 (status " + std::to_string(status) + "): " + said;
    }
    return "";
}

// A FLAC state: libFLAC decodes it through its last whole frame (a cut frame after it), its
// STREAMINFO claims no more samples than decode and, when it claims them all, its MD5 is
// theirs; the decoded sound is the counting signal from frame 0 and holds the frames due. For a
// sample, flac -d -F and ffmpeg decode them too.
std::string CheckFlacState(const std::string& path, std::uint64_t required, bool readers) {
    qh::test::CCountingCheck counting;
    qh::test::FlacFacts facts;
    std::string why;
    if (!qh::test::CheckFlac(path, qh::test::FlacEnd::MayBeCut, qh::test::Feeding(counting),
                             &facts, &why))
        return why;
    if (facts.frames < required)
        return "decodes to " + std::to_string(facts.frames) + " frames";
    return readers && facts.frames > 0 ? qh::test::FlacToolsDisagree(path, facts.frames) : "";
}

// The first fault of any state, or "".
std::string CheckStates(const Recording& r, const CrashModel& model, std::size_t* pChecked,
                        std::size_t* pRequiring) {
    CFastFolder folder;
    const std::string path = folder.File(std::string("state") + Extension(r.kind));
    std::string fault;
    std::size_t requiring = 0, sampled = 0;
    *pChecked =
        qh::test::ForEachCrashState(r.events, model, [&](const CrashState& state, double until) {
            const std::uint64_t required = Required(r, until);
            const std::string at = " (" + state.how + "; at " + std::to_string(until - r.opened) +
                                   " s, " + std::to_string(required) + " frames due)";
            if (required > 0)
                ++requiring;
            if (!state.exists) {
                if (required > 0)
                    fault = "the file may be missing" + at;
                return fault.empty();
            }
            // Before its first sync the file may be cut before its header: nothing is due yet.
            if (state.syncs == 0 && required == 0 &&
                (state.bytes.size() < 44 || r.kind == Kind::Flac))
                return true;
            if (!WriteState(path, state.bytes)) {
                fault = "cannot write " + path;
                return false;
            }
            const std::size_t every = r.kind == Kind::Mp3    ? kMp3ReadersEvery
                                      : r.kind == Kind::Flac ? kFlacReadersEvery
                                                             : kWavReadersEvery;
            const bool readers = sampled++ % every == 0;
            fault = r.kind == Kind::Mp3    ? CheckMp3State(path, state.bytes, required, readers)
                    : r.kind == Kind::Flac ? CheckFlacState(path, required, readers)
                                           : CheckWavState(path, required, readers);
            if (!fault.empty())
                fault += at;
            return fault.empty();
        });
    *pRequiring = requiring;
    return fault;
}

// Records the counting signal in real time under strace into base + the format's extension,
// frames long; env goes before the command.
Recording Record(const std::string& base, const std::string& log, Kind kind,
                 long long frames = kFrames, const std::string& env = "") {
    Recording r;
    r.kind = kind;
    r.path = base + Extension(kind);
    int status = -1;
    const std::string out = qh::test::RunCommand(
        env + qh::test::TraceCommand(log) + "'" + qh::test::BinDir() + "/record_probe' '" + base +
            "' --realtime --frames " + std::to_string(frames) +
            (kind == Kind::Mp3 ? " --mp3" : kind == Kind::Flac ? " --flac" : "") + " 2>&1",
        &status);
    const std::size_t stopped = out.find("stopped ");
    if (status != 0 || stopped == std::string::npos) {
        r.error = "the probe under strace ended with " + std::to_string(status) + ": " + out;
        return r;
    }
    r.frames = std::strtoull(out.c_str() + stopped + 8, nullptr, 10);
    const std::size_t unsafe = out.find("unsafe ");
    if (unsafe != std::string::npos)
        r.unsafe = std::strtod(out.c_str() + unsafe + 7, nullptr);
    if (!qh::test::ReadTrace(log, r.path, &r.events, &r.error))
        return r;
    for (const FileEvent& e : r.events)
        if (e.kind == FileEvent::Create) {
            r.opened = e.endTime;
            break;
        }
    if (r.opened == 0)
        r.error = "the log shows no creation of " + r.path;
    return r;
}

class CrashStates : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = new CFastFolder();
        // The formats at once: the same seconds of waiting.
        auto mp3 = std::async(std::launch::async, [] {
            return Record(s_folder->File("take"), s_folder->File("mp3.log"), Kind::Mp3);
        });
        auto flac = std::async(std::launch::async, [] {
            return Record(s_folder->File("take"), s_folder->File("flac.log"), Kind::Flac);
        });
        s_wav = new Recording(Record(s_folder->File("take"), s_folder->File("wav.log"), Kind::Wav));
        s_mp3 = new Recording(mp3.get());
        s_flac = new Recording(flac.get());
        std::string why;
        qh::test::WavFacts facts;
        if (s_wav->error.empty() &&
            !qh::test::CheckWav(s_wav->path, qh::test::WavEnd::Exact, nullptr, &facts, &why))
            s_wav->error = "the recording itself: " + why;
    }
    static void TearDownTestSuite() {
        delete s_wav;
        delete s_mp3;
        delete s_flac;
        delete s_folder;
    }

    static CFastFolder* s_folder;
    static Recording* s_wav;
    static Recording* s_mp3;
    static Recording* s_flac;
};

CFastFolder* CrashStates::s_folder = nullptr;
Recording* CrashStates::s_wav = nullptr;
Recording* CrashStates::s_mp3 = nullptr;
Recording* CrashStates::s_flac = nullptr;

TEST_F(CrashStates, EveryStateACutMayLeaveIsReadableAndHoldsAllButTheLastTwoSeconds) {
    for (const Recording* r : {s_wav, s_mp3, s_flac}) {
        ASSERT_EQ(r->error, "");
        std::size_t checked = 0, requiring = 0;
        EXPECT_EQ(CheckStates(*r, CrashModel{}, &checked, &requiring), "") << r->path;
        // The check has teeth: most states are due frames.
        EXPECT_GT(requiring, checked / 2) << checked << " states of " << r->path;
        std::printf("%s: %zu crash states checked, %zu of them due frames\n", r->path.c_str(),
                    checked, requiring);
        EXPECT_GE(r->frames, static_cast<std::uint64_t>(kFrames));
        // Nothing for the status to warn of.
        EXPECT_LT(r->unsafe, 2.5) << r->path;
    }
}

// The same log as other writers would have left it, each one wrong in its own way.
std::vector<FileEvent> WithoutSyncs(std::vector<FileEvent> events) {
    std::vector<FileEvent> out;
    for (auto& e : events)
        if (e.kind != FileEvent::Sync && e.kind != FileEvent::FolderSync)
            out.push_back(std::move(e));
    return out;
}

// The writes that go back into what the file already holds: the WAV header with its sizes, the
// MP3 length tag, the length and MD5 in FLAC's STREAMINFO.
std::vector<bool> HeaderWrites(const std::vector<FileEvent>& events) {
    std::vector<bool> header(events.size());
    std::uint64_t end = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == FileEvent::Create)
            end = 0;
        if (events[i].kind == FileEvent::Truncate && events[i].offset < end)
            end = events[i].offset;
        if (events[i].kind != FileEvent::Write)
            continue;
        header[i] = events[i].offset < end;
        if (events[i].offset + events[i].bytes.size() > end)
            end = events[i].offset + events[i].bytes.size();
    }
    return header;
}

// The header's sizes synced before the data they describe: data..., sync, header..., sync
// becomes header..., sync, data..., sync.
std::vector<FileEvent> HeaderBeforeData(const std::vector<FileEvent>& events) {
    const std::vector<bool> header = HeaderWrites(events);
    std::vector<FileEvent> out;
    std::vector<bool> outHeader;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const FileEvent& e = events[i];
        if (!(e.kind == FileEvent::Sync && i + 1 < events.size() && header[i + 1])) {
            out.push_back(e);
            outHeader.push_back(header[i]);
            continue;
        }
        std::vector<FileEvent> data;  // written since the last sync
        while (!out.empty() && out.back().kind == FileEvent::Write && !outHeader.back()) {
            data.insert(data.begin(), out.back());
            out.pop_back();
            outHeader.pop_back();
        }
        while (i + 1 < events.size() && header[i + 1]) {
            out.push_back(events[++i]);
            outHeader.push_back(true);
        }
        out.push_back(e);
        out.insert(out.end(), data.begin(), data.end());
        outHeader.resize(out.size(), false);
    }
    // The calls keep their times: only what each one did moves.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i].endTime = events[i].endTime;
    return out;
}

// One sync only, after the header: the data has not been synced before it.
std::vector<FileEvent> NoSyncBeforeHeader(const std::vector<FileEvent>& events) {
    const std::vector<bool> header = HeaderWrites(events);
    std::vector<FileEvent> out;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (!(events[i].kind == FileEvent::Sync && i + 1 < events.size() && header[i + 1]))
            out.push_back(events[i]);
    return out;
}

TEST_F(CrashStates, TheCheckFailsOnWritersThatSyncWrongly) {
    struct Case {
        const char* writer;
        const Recording* recording;
        std::function<std::vector<FileEvent>(const std::vector<FileEvent>&)> make;
        bool inOrderCatchesIt;  // a disk that writes in order shows the fault too
    };
    const Case cases[] = {
        {"WAV, no syncs at all (the writers before)", s_wav, WithoutSyncs, true},
        {"WAV, the header synced before its data", s_wav, HeaderBeforeData, true},
        {"WAV, one sync, after the header", s_wav, NoSyncBeforeHeader, false},
        {"MP3, no syncs at all (the writers before)", s_mp3, WithoutSyncs, true},
        {"MP3, the tag written before the stream's end is synced", s_mp3, NoSyncBeforeHeader,
         false},
        {"FLAC, no syncs at all", s_flac, WithoutSyncs, true},
        {"FLAC, the length and MD5 written before the last frames are synced", s_flac,
         NoSyncBeforeHeader, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.recording->error, "");
        Recording wrong = *c.recording;
        wrong.events = c.make(c.recording->events);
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

// A disk whose syncs take long (1.5 s each, as on a USB stick): the writer makes the file
// durable less often, but never more than 5 s of sound apart; the queue absorbs the waits, so
// the file holds every frame, unbroken; and the core says that more than 5 s are not yet safe.
TEST(SlowDisk, DurablePointsSpreadToFiveSecondsApartAndLoseNothing) {
    CFastFolder folder;
    constexpr long long kSlowFrames = 14 * 44100;
    const std::string env = "QH_SLOW_SYNC_MS=1500 LD_PRELOAD='" + qh::test::BinDir() +
                            "/slow_sync.so' ASAN_OPTIONS=verify_asan_link_order=0 ";
    const Recording r =
        Record(folder.File("slow"), folder.File("slow.log"), Kind::Wav, kSlowFrames, env);
    ASSERT_EQ(r.error, "");
    // The frames each durable point covers: the data size of each header written after a sync.
    const std::vector<bool> header = HeaderWrites(r.events);
    std::vector<std::uint64_t> durable;
    for (std::size_t i = 0; i < r.events.size(); ++i)
        if (header[i] && r.events[i].bytes.size() == 44)
            durable.push_back(qh::test::Le32(r.events[i].bytes, 40) / 4);
    ASSERT_GE(durable.size(), 3u);
    std::string points;
    for (std::size_t i = 0; i < durable.size(); ++i) {
        points += std::to_string(durable[i]) + " ";
        if (i > 0) {
            EXPECT_LE(durable[i] - durable[i - 1], 5 * 44100u + 2048) << points;
            EXPECT_GT(durable[i] - durable[i - 1], 44100u) << points;  // spread out
        }
    }
    std::printf("durable points (frames): %s\n", points.c_str());
    qh::test::CCountingCheck counting;
    qh::test::WavFacts facts;
    std::string why;
    EXPECT_TRUE(qh::test::CheckWav(r.path, qh::test::WavEnd::Exact, &counting, &facts, &why))
        << why;
    EXPECT_EQ(facts.frames, r.frames);
    EXPECT_GE(r.frames, static_cast<std::uint64_t>(kSlowFrames));
    EXPECT_GT(r.unsafe, 5.0);
}

// A sync that reports a failure (the disk could not write back what it was given) ends the
// recording as a failed write does: the user is told why, the file is finished with the frames
// the probe counts, and the program goes on. For WAV, MP3 and FLAC.
TEST(FailingDisk, ASyncThatFailsEndsTheRecordingFinishedAndTold) {
    for (const Kind kind : {Kind::Wav, Kind::Mp3, Kind::Flac}) {
        const bool mp3 = kind == Kind::Mp3;
        CFastFolder folder;
        const std::string base = folder.File("failing");
        const std::string path = base + Extension(kind);
        int status = -1;
        // The first three syncs pass: the file's beginning and name, and the first data.
        const std::string out = qh::test::RunCommand(
            "QH_FAIL_SYNC_AFTER=3 LD_PRELOAD='" + qh::test::BinDir() +
                "/slow_sync.so' "
                "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" '" +
                qh::test::BinDir() + "/record_probe' '" + base + "' --frames " +
                std::to_string(10 * 44100) +
                (mp3 ? " --mp3" : kind == Kind::Flac ? " --flac" : "") + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_NE(out.find("Unable to write to"), std::string::npos) << out;
        EXPECT_NE(out.find("Input/output error"), std::string::npos) << out;
        const std::size_t stopped = out.find("stopped ");
        ASSERT_NE(stopped, std::string::npos) << out;
        const std::uint64_t frames = std::strtoull(out.c_str() + stopped + 8, nullptr, 10);
        EXPECT_LT(frames, 10 * 44100u) << out;  // it ended before the frames asked for
        if (mp3) {
            int decoded = -1;
            qh::test::RunCommand("mpg123 -t -q '" + path + "'", &decoded);
            EXPECT_EQ(decoded, 0) << path;
            continue;
        }
        if (kind == Kind::Flac) {
            // Cut to its whole frames, every one of which the count holds.
            qh::test::CCountingCheck counting;
            qh::test::FlacFacts facts;
            std::string why;
            const qh::test::FlacSink sink = qh::test::Feeding(counting);
            EXPECT_TRUE(qh::test::CheckFlac(path, qh::test::FlacEnd::MayBeCut, sink, &facts, &why))
                << why;
            EXPECT_FALSE(facts.cutShort);
            EXPECT_EQ(facts.frames, frames);
            EXPECT_GT(frames, 0u);
            int tested = -1;
            qh::test::RunCommand("flac -t -s '" + path + "' 2>/dev/null", &tested);
            EXPECT_EQ(tested, 0) << path;
            continue;
        }
        qh::test::CCountingCheck counting;
        qh::test::WavFacts facts;
        std::string why;
        EXPECT_TRUE(qh::test::CheckWav(path, qh::test::WavEnd::Exact, &counting, &facts, &why))
            << why;
        EXPECT_EQ(facts.frames, frames);
        EXPECT_GT(frames, 0u);
    }
}

}  // namespace

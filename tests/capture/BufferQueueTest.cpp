// The buffer queue every capture backend shares, driven through a frame ring as a backend's
// device thread drives it: which buffers come back, in what order, holding which frames, and
// when the device-lost notice comes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/BufferQueue.h"
#include "capture/FrameRing.h"

namespace {

using namespace std::chrono_literals;
using qh::CBufferQueue;

constexpr std::size_t kFrameBytes = 4;  // a frame is its own index, as a 32-bit number

// A backend in miniature: a ring that the test writes counting frames into, the queue over
// it, and a callback that logs each hand-back and (like CWaveIn) queues the buffer again.
class Harness {
public:
    explicit Harness(std::size_t buffers, DWORD bufferBytes, bool requeue)
        : m_ring(1024, kFrameBytes),
          m_source(m_ring),
          m_queue(nullptr, &Harness::Callback, reinterpret_cast<DWORD_PTR>(this), kFrameBytes),
          m_requeue(requeue) {
        m_data.resize(buffers, std::vector<char>(bufferBytes));
        m_hdrs.resize(buffers);
        for (std::size_t i = 0; i < buffers; ++i) {
            m_hdrs[i] = WAVEHDR{};
            m_hdrs[i].lpData = m_data[i].data();
            m_hdrs[i].dwBufferLength = bufferBytes;
            PrepareHeader(&m_hdrs[i]);
        }
        m_queue.Launch(m_source);
        for (WAVEHDR& h : m_hdrs)
            EXPECT_EQ(m_queue.Add(&h), MMSYSERR_NOERROR);
    }
    ~Harness() {
        m_requeue = false;
        m_queue.Reset();
        m_queue.Shutdown();
    }

    void Push(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            const std::uint32_t v = m_next++;
            m_ring.Write(&v, 1);
        }
        m_queue.NotifyFramesArrived();
    }

    // The device thread hands back itself what is whole (as the sound-server backend does).
    void PushAndDeliver(std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            const std::uint32_t v = m_next++;
            m_ring.Write(&v, 1);
        }
        m_queue.DeliverReady();
    }
    // How many hand-backs ran on the calling thread.
    std::size_t HandedBackOn(std::thread::id id) {
        std::lock_guard<std::mutex> lk(m_mutex);
        std::size_t n = 0;
        for (std::thread::id t : m_threads)
            n += t == id;
        return n;
    }

    bool WaitForEvents(std::size_t n) {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_cv.wait_for(lk, 5s, [&] { return m_events.size() >= n; });
    }
    std::string Events() {
        std::lock_guard<std::mutex> lk(m_mutex);
        std::string s;
        for (const std::string& e : m_events)
            s += (s.empty() ? "" : ",") + e;
        return s;
    }

    CBufferQueue& Queue() { return m_queue; }
    void SetRequeue(bool on) { m_requeue = on; }

private:
    static void Callback(HWAVEIN, UINT uMsg, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
        auto* self = reinterpret_cast<Harness*>(instance);
        std::string e;
        if (uMsg == MM_WIM_DEVICELOST) {
            e = "lost";
        } else if (uMsg == MM_WIM_DATA) {
            auto* hdr = reinterpret_cast<WAVEHDR*>(p1);
            const std::size_t frames = hdr->dwBytesRecorded / kFrameBytes;
            e = std::to_string(frames);
            if (frames > 0) {
                // "frames@first", and a mark when the frames are not one unbroken count.
                std::uint32_t first, v;
                std::memcpy(&first, hdr->lpData, 4);
                e += "@" + std::to_string(first);
                for (std::size_t i = 1; i < frames; ++i) {
                    std::memcpy(&v, hdr->lpData + 4 * i, 4);
                    if (v != first + i)
                        e += "!";
                }
            }
            if (!(hdr->dwFlags & WHDR_DONE) || (hdr->dwFlags & WHDR_INQUEUE))
                e += "?flags";
            if (self->m_requeue)
                self->m_queue.Add(hdr);
        }
        std::lock_guard<std::mutex> lk(self->m_mutex);
        self->m_events.push_back(e);
        self->m_threads.push_back(std::this_thread::get_id());
        self->m_cv.notify_all();
    }

    qh::CFrameRing m_ring;
    qh::CRingSource m_source;
    std::vector<std::vector<char>> m_data;
    std::vector<WAVEHDR> m_hdrs;
    CBufferQueue m_queue;
    std::atomic<bool> m_requeue;
    std::uint32_t m_next = 0;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_events;
    std::vector<std::thread::id> m_threads;
};

TEST(BufferQueue, HandsBackTheRightBuffersWithTheRightFrames) {
    enum Op { Push, Flush, Lose, Reset };
    struct Step {
        Op op;
        std::size_t frames;  // Push
        std::size_t events;  // hand-backs and notices logged once the step is done
    };
    struct Case {
        const char* what;
        std::size_t buffers;
        DWORD bytes;
        bool requeue;
        std::vector<Step> steps;
        const char* expected;
        std::uint64_t lostFrames;
    } cases[] = {
        {"whole buffers in order, Stop hands back the part",
         2, 16, true, {{Push, 10, 2}, {Flush, 0, 3}}, "4@0,4@4,2@8", 0},
        {"a length of part of a frame is filled to its last whole frame",
         2, 18, true, {{Push, 8, 2}}, "4@0,4@4", 0},
        {"a part of a buffer waits for the rest",
         2, 16, true, {{Push, 3, 0}, {Push, 1, 1}}, "4@0", 0},
        {"Stop with nothing captured hands nothing back",
         2, 16, true, {{Flush, 0, 0}}, "", 0},
        {"Stop drops what no buffer can take",
         1, 16, false, {{Push, 10, 1}, {Flush, 0, 1}}, "4@0", 0},
        {"a lost device: whole buffers, then the part, then one notice",
         2, 16, true, {{Push, 10, 2}, {Lose, 0, 4}, {Lose, 0, 4}}, "4@0,4@4,2@8,lost", 0},
        {"a lost device with no buffer queued counts what is left as lost",
         1, 16, false, {{Push, 10, 1}, {Lose, 0, 2}}, "4@0,lost", 6},
        {"a lost device with nothing captured sends only the notice",
         2, 16, true, {{Lose, 0, 1}}, "lost", 0},
        {"Reset hands every queued buffer back, empty",
         2, 16, false, {{Push, 3, 0}, {Reset, 0, 2}}, "0,0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h(c.buffers, c.bytes, c.requeue);
        for (const Step& s : c.steps) {
            switch (s.op) {
                case Push:
                    h.Push(s.frames);
                    break;
                case Flush:
                    h.Queue().Flush();
                    break;
                case Lose:
                    h.Queue().MarkLost();
                    break;
                case Reset:
                    EXPECT_EQ(h.Queue().Reset(), MMSYSERR_NOERROR);
                    EXPECT_EQ(h.Queue().Queued(), 0u);
                    break;
            }
            EXPECT_TRUE(h.WaitForEvents(s.events)) << h.Events();
        }
        // Anything that should not have come back has had time to.
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(h.Events(), c.expected);
        EXPECT_EQ(h.Queue().LostFrames(), c.lostFrames);
    }
}

// A device thread that delivers itself gets every whole buffer back before DeliverReady returns,
// on its own thread, in order, the buffers queued again from the callback included; the part of
// a buffer it holds stays for the delivery thread, which hands it back at Stop.
TEST(BufferQueue, DeliverReadyHandsBackWholeBuffersOnTheDevicesThread) {
    Harness h(2, 100 * kFrameBytes, true);
    h.PushAndDeliver(350);
    EXPECT_EQ(h.Events(), "100@0,100@100,100@200");
    EXPECT_EQ(h.HandedBackOn(std::this_thread::get_id()), 3u);
    h.Queue().Flush();
    ASSERT_TRUE(h.WaitForEvents(4));
    EXPECT_EQ(h.Events(), "100@0,100@100,100@200,50@300");
    EXPECT_EQ(h.HandedBackOn(std::this_thread::get_id()), 3u);
}

TEST(BufferQueue, AddRefusesWhatItCannotQueue) {
    Harness h(1, 16, true);  // its one buffer is queued
    char data[16];
    WAVEHDR fresh{};
    fresh.lpData = data;
    fresh.dwBufferLength = sizeof(data);
    WAVEHDR noData = fresh;
    noData.lpData = nullptr;
    WAVEHDR tooShort = fresh;
    tooShort.dwBufferLength = kFrameBytes - 1;
    PrepareHeader(&tooShort);
    WAVEHDR unprepared = fresh;
    WAVEHDR queued = fresh;
    PrepareHeader(&queued);
    ASSERT_EQ(h.Queue().Add(&queued), MMSYSERR_NOERROR);
    struct Case {
        const char* what;
        WAVEHDR* hdr;
        MMRESULT expected;
    } cases[] = {
        {"no header", nullptr, MMSYSERR_INVALPARAM},
        {"no data", &noData, MMSYSERR_INVALPARAM},
        {"not prepared", &unprepared, WAVERR_UNPREPARED},
        {"already queued", &queued, WAVERR_STILLPLAYING},
        {"shorter than a frame", &tooShort, MMSYSERR_INVALPARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(h.Queue().Add(c.hdr), c.expected) << c.what;
    EXPECT_EQ(h.Queue().Queued(), 2u);

    // Once the notice is out, nothing more is taken.
    h.Queue().MarkLost();
    ASSERT_TRUE(h.WaitForEvents(1));
    EXPECT_EQ(h.Events(), "lost");
    WAVEHDR late = fresh;
    PrepareHeader(&late);
    EXPECT_EQ(h.Queue().Add(&late), MMSYSERR_ERROR);
}

// Reset is what lets the caller free its buffers: it may not return while a callback still
// runs, and on the callback's own thread it refuses rather than wait for itself.
TEST(BufferQueue, ResetWaitsOutARunningCallback) {
    struct Shared {
        CBufferQueue* queue = nullptr;
        std::mutex m;
        std::condition_variable cv;
        bool inside = false;
        bool release = false;
        MMRESULT resetInside = MMSYSERR_NOERROR;
    } shared;
    qh::CFrameRing ring(64, kFrameBytes);
    qh::CRingSource source(ring);
    auto callback = [](HWAVEIN, UINT uMsg, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        auto* s = reinterpret_cast<Shared*>(instance);
        if (uMsg != MM_WIM_DATA)
            return;
        std::unique_lock<std::mutex> lk(s->m);
        if (s->inside)
            return;  // the hand-back of Reset itself
        s->resetInside = s->queue->Reset();
        s->inside = true;
        s->cv.notify_all();
        s->cv.wait(lk, [&] { return s->release; });
    };
    CBufferQueue queue(nullptr, callback, reinterpret_cast<DWORD_PTR>(&shared), kFrameBytes);
    shared.queue = &queue;
    queue.Launch(source);
    char data[2][16];
    WAVEHDR hdr[2]{};
    for (int i = 0; i < 2; ++i) {
        hdr[i].lpData = data[i];
        hdr[i].dwBufferLength = 16;
        PrepareHeader(&hdr[i]);
        ASSERT_EQ(queue.Add(&hdr[i]), MMSYSERR_NOERROR);
    }
    const std::uint32_t frames[4] = {0, 1, 2, 3};
    ring.Write(frames, 4);
    queue.NotifyFramesArrived();
    {
        std::unique_lock<std::mutex> lk(shared.m);
        ASSERT_TRUE(shared.cv.wait_for(lk, 5s, [&] { return shared.inside; }));
    }
    EXPECT_EQ(shared.resetInside, MMSYSERR_ERROR);

    std::atomic<bool> returned{false};
    std::thread resetter([&] {
        queue.Reset();
        returned = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(returned.load()) << "Reset returned while a callback ran";
    {
        std::lock_guard<std::mutex> lk(shared.m);
        shared.release = true;
    }
    shared.cv.notify_all();
    resetter.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(queue.Queued(), 0u);
    EXPECT_TRUE(hdr[1].dwFlags & WHDR_DONE);
    queue.Shutdown();
}

}  // namespace

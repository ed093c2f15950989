// The UI thread's wake-up from other threads: signals from another thread reach the handler on
// the thread that runs the main context, several signals before it runs make one call, none
// come after Destroy, and a wake-up costs one pass of the main loop (the display thread sends
// twenty a second).
#include <glib.h>
#include <poll.h>

#include <atomic>
#include <thread>

#include "tests/ui/UiTestSupport.h"
#include "ui/UiWake.h"

using qh::ui::CUiWake;

namespace {

class UiWakeTest : public ::testing::Test {
public:
    std::atomic<int> m_calls{0};
    std::thread::id m_caller;

protected:
    void SetUp() override {
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
    }
    void TearDown() override {
        m_wake.Destroy();
        g_main_context_pop_thread_default(m_context);
        g_main_context_unref(m_context);
    }
    // One pass of the context's loop without waiting; true when a handler ran.
    bool Iterate() { return g_main_context_iteration(m_context, FALSE) != 0; }
    // How many of the descriptors the loop would wait on are ready now: each would make the
    // loop run another pass at once.
    int ReadyDescriptors() {
        gint priority = 0;
        gint timeout = 0;
        GPollFD fds[16];
        g_main_context_prepare(m_context, &priority);
        const gint n = g_main_context_query(m_context, G_MAXINT, &timeout, fds, 16);
        EXPECT_LE(n, 16);
        int ready = 0;
        for (int i = 0; i < n && i < 16; ++i) {
            pollfd p{fds[i].fd, static_cast<short>(fds[i].events), 0};
            ready += poll(&p, 1, 0) == 1;
        }
        g_main_context_check(m_context, priority, fds, n < 16 ? n : 16);
        return ready;
    }

    GMainContext* m_context = nullptr;
    CUiWake m_wake;
};

TEST_F(UiWakeTest, SignalsFromAnotherThreadRunTheHandlerHereOnceAndNotAfterDestroy) {
    ASSERT_TRUE(m_wake.Create(
        [](void* self) {
            auto* t = static_cast<UiWakeTest*>(self);
            ++t->m_calls;
            t->m_caller = std::this_thread::get_id();
        },
        this, m_context));
    EXPECT_FALSE(Iterate()) << "nothing signalled yet";
    std::thread other([&] {
        for (int i = 0; i < 5; ++i)
            m_wake.Signal();
    });
    other.join();
    while (Iterate()) {
    }
    EXPECT_EQ(m_calls, 1) << "five signals before the handler ran make one call";
    EXPECT_EQ(m_caller, std::this_thread::get_id());

    m_wake.Signal();
    m_wake.Destroy();
    while (Iterate()) {
    }
    EXPECT_EQ(m_calls, 1) << "no call after Destroy";
}

TEST_F(UiWakeTest, AWakeUpCostsOnePassOfTheLoop) {
    ASSERT_TRUE(m_wake.Create([](void* self) { ++static_cast<UiWakeTest*>(self)->m_calls; },
                              this, m_context));
    for (int frame = 0; frame < 3; ++frame) {
        m_wake.Signal();
        EXPECT_TRUE(Iterate());
        EXPECT_EQ(m_calls, frame + 1);
        EXPECT_EQ(ReadyDescriptors(), 0) << "the handler's pass left the loop a reason to run again";
    }
}

// A soon signal wakes nobody: the handler runs at the loop's next pass for whatever reason
// (here another source's wake-up), once; asked twice with no pass between, it wakes the loop.
TEST_F(UiWakeTest, ASoonSignalRidesOnTheNextWakeUpAndWakesOnlyWhenAskedTwice) {
    ASSERT_TRUE(m_wake.Create([](void* self) { ++static_cast<UiWakeTest*>(self)->m_calls; },
                              this, m_context));
    CUiWake other;
    std::atomic<int> otherCalls{0};
    ASSERT_TRUE(other.Create([](void* n) { ++*static_cast<std::atomic<int>*>(n); }, &otherCalls,
                             m_context));
    while (Iterate()) {  // what making the sources left to do
    }
    // Once from another thread, after the loop has gone to sleep.
    std::thread([&] { m_wake.SignalSoon(); }).join();
    EXPECT_EQ(ReadyDescriptors(), 0) << "a soon signal woke the loop";
    EXPECT_EQ(m_calls, 0);
    other.Signal();
    while (Iterate()) {
    }
    EXPECT_EQ(otherCalls, 1);
    EXPECT_EQ(m_calls, 1) << "the handler rode on the other wake-up";
    while (Iterate()) {
    }
    EXPECT_EQ(m_calls, 1) << "once";

    // Twice with no pass between: the second wakes the loop, for one call.
    m_wake.SignalSoon();
    m_wake.SignalSoon();
    EXPECT_EQ(ReadyDescriptors(), 1);
    while (Iterate()) {
    }
    EXPECT_EQ(m_calls, 2);
    // A plain signal does what a soon one asked for.
    m_wake.SignalSoon();
    m_wake.Signal();
    while (Iterate()) {
    }
    EXPECT_EQ(m_calls, 3);
    other.Destroy();
}

}  // namespace

// The ring between the ALSA reader and the delivery thread: order kept across the wrap, exact
// counts when it is full, and a producer and a consumer on two threads that never see a frame
// twice or miss one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "capture/FrameRing.h"

namespace {

// Frames of 4 bytes holding a running number, so any gap or repeat shows.
std::vector<std::uint32_t> Counting(std::uint32_t from, std::size_t n) {
    std::vector<std::uint32_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = from + static_cast<std::uint32_t>(i);
    return v;
}

TEST(FrameRing, KeepsOrderAcrossTheWrapInUnevenChunks) {
    qh::CFrameRing ring(10, 4);
    std::uint32_t next = 0, expect = 0;
    const std::size_t writes[] = {7, 3, 1, 9, 4, 6, 7, 2};
    const std::size_t reads[] = {5, 5, 1, 8, 6, 3, 10, 4};
    for (int i = 0; i < 8; ++i) {
        const auto in = Counting(next, writes[i]);
        ASSERT_EQ(ring.Write(in.data(), in.size()), in.size()) << "write " << i;
        next += static_cast<std::uint32_t>(in.size());
        std::vector<std::uint32_t> out(reads[i]);
        const std::size_t got = ring.Read(out.data(), out.size());
        for (std::size_t k = 0; k < got; ++k)
            ASSERT_EQ(out[k], expect++) << "read " << i;
    }
    EXPECT_EQ(ring.Available(), next - expect);
}

TEST(FrameRing, FullRingTakesOnlyWhatFitsAndKeepsTheOldFrames) {
    qh::CFrameRing ring(8, 4);
    const auto a = Counting(0, 5), b = Counting(5, 6);
    EXPECT_EQ(ring.Write(a.data(), a.size()), 5u);
    EXPECT_EQ(ring.Write(b.data(), b.size()), 3u);  // 3 of 6 fit: the caller counts 3 lost
    EXPECT_EQ(ring.Write(b.data(), 1), 0u);
    std::vector<std::uint32_t> out(8);
    ASSERT_EQ(ring.Read(out.data(), 8), 8u);
    EXPECT_EQ(out, Counting(0, 8));
    EXPECT_EQ(ring.Read(out.data(), 8), 0u);
}

TEST(FrameRing, DiscardEmptiesAndWritingGoesOn) {
    qh::CFrameRing ring(8, 4);
    const auto a = Counting(0, 6);
    ring.Write(a.data(), a.size());
    ring.Discard();
    EXPECT_EQ(ring.Available(), 0u);
    const auto b = Counting(100, 8);
    EXPECT_EQ(ring.Write(b.data(), b.size()), 8u);
    std::vector<std::uint32_t> out(8);
    ASSERT_EQ(ring.Read(out.data(), 8), 8u);
    EXPECT_EQ(out, b);
}

TEST(FrameRing, ProducerAndConsumerThreadsAccountForEveryFrame) {
    qh::CFrameRing ring(1000, 4);
    constexpr std::uint32_t kTotal = 2000000;
    std::uint64_t dropped = 0;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        std::uint32_t next = 0;
        while (next < kTotal) {
            const std::size_t n = std::min<std::uint32_t>(137, kTotal - next);
            const auto chunk = Counting(next, n);
            dropped += n - ring.Write(chunk.data(), n);
            next += static_cast<std::uint32_t>(n);
        }
        done = true;
    });
    // Frames arrive in increasing order; a jump is what the producer dropped.
    std::uint64_t received = 0;
    std::int64_t last = -1;
    bool ordered = true;
    std::vector<std::uint32_t> out(300);
    for (;;) {
        const bool finished = done;  // read before the ring, so nothing written is missed
        const std::size_t got = ring.Read(out.data(), out.size());
        for (std::size_t k = 0; k < got; ++k) {
            if (static_cast<std::int64_t>(out[k]) <= last)
                ordered = false;
            last = out[k];
        }
        received += got;
        if (finished && got == 0)
            break;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(received + dropped, kTotal);
}

}  // namespace

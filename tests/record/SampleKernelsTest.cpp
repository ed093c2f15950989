#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "record/SampleKernels.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Saturating conversion: inside the range it truncates toward zero, beyond it clamps instead of
// wrapping around. Every value is checked in each lane of the vector loop and in the scalar tail.
TEST(SampleKernels, ConversionSaturates) {
    const struct {
        float in;
        int out;
    } cases[] = {
        {0.0f, 0},      {-0.0f, 0},        {1.0f, 32767},       {-1.0f, -32767},
        {0.5f, 16383},  {-0.5f, -16383},   {1.0001f, 32767},    {-1.0001f, -32768},
        {1.01f, 32767}, {-1.01f, -32768},  {1e9f, 32767},       {-1e9f, -32768},
        {kInf, 32767},  {-kInf, -32768},   {kNaN, 0},           {3.0e-5f, 0},
        {-3.0e-5f, 0},  {0.99999f, 32766}, {-1.00002f, -32767},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qh::FloatToPcm16(c.in), c.out) << "scalar " << c.in;
        // 13 values: one full vector of 8 and a tail of 5; the case sits at every position.
        for (int pos = 0; pos < 13; ++pos) {
            std::vector<float> in(13, 0.25f);
            in[pos] = c.in;
            std::vector<std::int16_t> out(13, 1234);
            qh::ConvertToPcm16(in.data(), out.data(), 13);
            ASSERT_EQ(out[pos], c.out) << c.in << " at position " << pos;
            ASSERT_EQ(out[(pos + 1) % 13], 8191) << "neighbour of " << c.in;
        }
    }
}

TEST(SampleKernels, DcRemovalAndPeaksPerChannel) {
    // 7 frames: the vector loop covers 12 values, the scalar tail the last frame.
    std::vector<float> block = {0.1f,   -0.2f, 0.3f, 0.9f,  -0.6f, 0.0f, 0.2f,
                                -0.95f, 0.0f,  0.0f, 0.15f, 0.1f,  kNaN, 0.5f};
    const float dc[2] = {0.1f, -0.1f};
    float peak[2] = {-100.0f, -100.0f};
    std::vector<float> expected = block;
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] -= dc[i & 1];
    qh::RemoveDcAndTrackPeaks(block.data(), 7, dc, peak);
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(block[i]));
        else
            EXPECT_EQ(block[i], expected[i]) << i;
    }
    EXPECT_EQ(peak[0], std::fabs(-0.6f - 0.1f));  // NaN never wins
    EXPECT_EQ(peak[1], std::fabs(expected[3]));

    // Peaks only grow; an all-NaN block leaves them.
    float kept[2] = {0.5f, 2.0f};
    const std::vector<float> nan(16, kNaN);
    qh::TrackPeaks(nan.data(), 8, kept);
    EXPECT_EQ(kept[0], 0.5f);
    EXPECT_EQ(kept[1], 2.0f);
    const std::vector<float> small(16, -0.75f);
    qh::TrackPeaks(small.data(), 8, kept);
    EXPECT_EQ(kept[0], 0.75f);
    EXPECT_EQ(kept[1], 2.0f);
}

TEST(SampleKernels, DcMeanIsTheSinglePrecisionFrameOrderSum) {
    std::vector<float> block(2 * 2048);
    float sum = 0.0f;
    for (int i = 0; i < 2048; ++i) {
        block[2 * i] = 0.001f * static_cast<float>(i % 97) + 0.25f;
        block[2 * i + 1] = -0.125f;
        sum += block[2 * i];
    }
    float mean[2];
    qh::MeasureDc(block.data(), 2048, mean);
    EXPECT_EQ(mean[0], sum / 2048.0f);
    EXPECT_EQ(mean[1], -0.125f);
}

}  // namespace

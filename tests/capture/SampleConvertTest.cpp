/*
 * Checks the PCM-to-float converters. A table feeds one-frame buffers to whichever converter the
 * width lookup returns, and a direct 16-bit call over three frames shows channel order and where
 * writing ends. The same lookup must return null for unsupported widths.
 */
#include <gtest/gtest.h>

#include <vector>

#include "capture/SampleConvert.h"

namespace {

struct Case {
    int bits;
    std::vector<unsigned char> bytes;  // one sample, little-endian
    float expected;
};

// Each row is one sample; it is placed on both channels of a one-frame buffer.
TEST(SampleConvert, EdgesOfEveryWidth) {
    // An 8-bit value b maps to (b - 127.5) / 127.5, so 128 gives 0.5 / 127.5 = 0.00392. The wider
    // samples are signed and divided by a power of two, so their highest value stays just below
    // 1.0.
    const Case cases[] = {
        {8, {0}, -1.0f},
        {8, {255}, 1.0f},
        {8, {128}, 0.0039215689f},  // 8-bit silence is not 0.0
        {8, {127}, -0.0039215689f},
        {16, {0x00, 0x80}, -1.0f},
        {16, {0xFF, 0x7F}, 0.999969482421875f},
        {16, {0x00, 0x00}, 0.0f},
        {16, {0xFF, 0xFF}, -1.0f / 32768.0f},
        {16, {0x01, 0x00}, 1.0f / 32768.0f},
        {24, {0x00, 0x00, 0x80}, -1.0f},
        {24, {0xFF, 0xFF, 0x7F}, 0.99999988f},
        {24, {0x00, 0x00, 0x00}, 0.0f},
        {24, {0x01, 0x00, 0x00}, 1.0f / 8388608.0f},
        {24, {0xFF, 0xFF, 0xFF}, -1.0f / 8388608.0f},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> frame(c.bytes);
        frame.insert(frame.end(), c.bytes.begin(), c.bytes.end());
        // 42 is outside the expected output range, so a channel left unwritten fails the
        // comparison.
        float out[2] = {42.0f, 42.0f};
        qh::SampleConverter convert = qh::ConverterForWidth(c.bits);
        ASSERT_NE(convert, nullptr);
        convert(frame.data(), out, 1);
        EXPECT_FLOAT_EQ(out[0], c.expected) << c.bits << "-bit, first byte " << int(c.bytes[0]);
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST(SampleConvert, KeepsChannelOrderAndWholeBuffer) {
    // 16-bit, 3 frames: left samples 1, 2, 3, right samples -1, -2, -3.
    const unsigned char pcm[] = {1, 0, 0xFF, 0xFF, 2, 0, 0xFE, 0xFF, 3, 0, 0xFD, 0xFF};
    // Three stereo frames fill out[0] to out[5]; the seventh float is a sentinel.
    float out[7];
    out[6] = 99.0f;
    qh::ConvertS16(pcm, out, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i], (i + 1) / 32768.0f);
        EXPECT_FLOAT_EQ(out[2 * i + 1], -(i + 1) / 32768.0f);
    }
    EXPECT_EQ(out[6], 99.0f) << "wrote past the frames it was given";
}

TEST(SampleConvert, NoConverterForOtherWidths) {
    for (int bits : {0, 4, 12, 20, 32})
        EXPECT_EQ(qh::ConverterForWidth(bits), nullptr) << bits;
}

}  // namespace

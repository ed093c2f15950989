/*
 * Checks the window tables, the in-place FFT and the analyser that combines them, mostly against
 * values worked out by hand. The window tests pin the numbers that the analyser tests rely on: the
 * Hann table of 512 entries sums to 255.5, and a constant block must read twice that sum times its
 * value in bin 0. The FFT is compared with a slow direct sum as well as with signals whose
 * spectrum is known. Analyser results are read straight from its magnitude array, which the next
 * Analyze call overwrites, so a spectrum needed later is copied first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "display/Fft.h"
#include "display/SpectrumAnalyzer.h"
#include "display/WindowFunction.h"

using qh::CFft;
using qh::CSpectrumAnalyzer;
using qh::CWindowFunction;

namespace {

constexpr double kPi = 3.141592653589793;

// The table starts out as -7.0, a value no expected window entry has, so an entry that Fill skips
// shows up in the comparisons.
std::vector<double> Window(int n, int type) {
    std::vector<double> w(static_cast<std::size_t>(n), -7.0);
    CWindowFunction().Fill(w.data(), n, type);
    return w;
}

// Entry i must match entry n - 1 - i, so for n = 512 entry 0 pairs with 511 and 255 with 256. The
// last entry belongs to the window; the table is not one period of a longer cycle.
void ExpectSymmetric(const std::vector<double>& w, int type) {
    const std::size_t n = w.size();
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_NEAR(w[i], w[n - 1 - i], 1e-12) << "type " << type << " entry " << i;
    }
}

TEST(WindowFunction, FirstEntryAndSymmetryOfEveryType) {
    // Entry 0 from the definitions, worked out by hand, for n = 512 (N1 = 511, h = 256).
    const struct {
        int type;
        double first;
    } cases[] = {
        {0, 1.0},
        {1, 0.0},
        {2, 0.08},
        {3, 0.42323 - 0.49755 + 0.07922},
        {4, 0.0},
        {5, 0.35875 - 0.48829 + 0.14128 - 0.01168},
        // Gaussian distance 255, divided by the square of the full length 512.
        {6, std::exp(-3.125 * 255.0 * 255.0 / (512.0 * 512.0))},
        {7, std::exp(-12.5 * 255.0 * 255.0 / (512.0 * 512.0))},
        {8, std::exp(-50.0 * 255.0 * 255.0 / (512.0 * 512.0))},
        {9, 0.0},
    };
    for (const auto& c : cases) {
        const std::vector<double> w = Window(512, c.type);
        EXPECT_NEAR(w[0], c.first, 1e-12) << "type " << c.type;
        ExpectSymmetric(w, c.type);
        // No entry may exceed 1; the 1e-12 only allows for rounding.
        for (double v : w)
            ASSERT_LE(v, 1.0 + 1e-12) << "type " << c.type;
    }
}

TEST(WindowFunction, HannRectangularTriangularAndGaussianDetails) {
    const std::vector<double> hann = Window(512, 4);
    EXPECT_EQ(hann[511], hann[0]);
    // With N1 = 511 the peak falls between two entries: 0.5 + 0.5 cos(pi / 511) is about
    // 0.9999905, not 1.
    EXPECT_NEAR(hann[255], 0.99999, 1e-5);
    EXPECT_EQ(hann[255], hann[256]);
    double sum = 0.0;
    for (double v : hann)
        sum += v;
    // The cosine sums to 0 over entries 0 to 510, and entry 511 adds one more cos = 1, so the sum
    // is 0.5 * 512 - 0.5 * 1 = 255.5.
    EXPECT_NEAR(sum, 255.5, 1e-9);

    for (double v : Window(512, 0))
        ASSERT_EQ(v, 1.0);

    // The triangle peaks just below 1 in the two middle entries.
    const std::vector<double> tri = Window(512, 1);
    // The middle lies at 255.5, half a step from either entry: 1 - 0.5 / 255.5 = 510 / 511.
    EXPECT_DOUBLE_EQ(tri[255], 510.0 / 511.0);
    EXPECT_DOUBLE_EQ(tri[256], 510.0 / 511.0);

    // The two middle Gaussian entries have distance 0; the next ones distance 1.
    const std::vector<double> g = Window(512, 8);
    EXPECT_EQ(g[255], 1.0);
    EXPECT_EQ(g[256], 1.0);
    EXPECT_NEAR(g[257], std::exp(-50.0 / (512.0 * 512.0)), 1e-15);
    ExpectSymmetric(Window(64, 7), 7);
    ExpectSymmetric(Window(64, 1), 1);
}

TEST(WindowFunction, UnknownTypesGiveZerosAndBadArgumentsWriteNothing) {
    // One type just past the last known one, one negative and one far out of range.
    for (int type : {10, -1, 1000}) {
        for (double v : Window(512, type))
            ASSERT_EQ(v, 0.0) << "type " << type;
    }
    std::vector<double> w(4, -7.0);
    // Zero length, negative length and a null table in turn; w must still hold its -7.0
    // afterwards.
    CWindowFunction().Fill(w.data(), 0, 4);
    CWindowFunction().Fill(w.data(), -3, 4);
    CWindowFunction().Fill(nullptr, 4, 4);
    for (double v : w)
        EXPECT_EQ(v, -7.0);
}

// The plain O(n^2) definition to compare against.
std::vector<double> Dft(const std::vector<double>& x, int sign) {
    // The data is interleaved real and imaginary parts, so n complex values take 2n doubles.
    const int n = static_cast<int>(x.size() / 2);
    std::vector<double> y(x.size(), 0.0);
    for (int k = 0; k < n; ++k) {
        long double re = 0.0;
        long double im = 0.0;
        for (int m = 0; m < n; ++m) {
            // Reducing k * m modulo n keeps the angle within one turn, where sine and cosine lose
            // least to rounding: for n = 512 and k = m = 511 the product 261121 becomes 1.
            const long double a = sign * 2.0L * kPi * (static_cast<long>(k) * m % n) / n;
            re += x[2 * m] * std::cos(a) - x[2 * m + 1] * std::sin(a);
            im += x[2 * m] * std::sin(a) + x[2 * m + 1] * std::cos(a);
        }
        y[2 * k] = static_cast<double>(re);
        y[2 * k + 1] = static_cast<double>(im);
    }
    return y;
}

TEST(Fft, MatchesTheDefinitionForBothSignsAndSeveralSizes) {
    for (int n : {2, 4, 8, 64, 512}) {
        std::vector<double> x(static_cast<std::size_t>(2 * n));
        unsigned seed = 12345u + static_cast<unsigned>(n);
        for (double& v : x) {
            // The fixed seed and wrapping unsigned arithmetic give the same samples on every run;
            // the next line maps 16 bits of the seed to -1 up to just below 1.
            seed = seed * 1103515245u + 12345u;
            v = static_cast<double>((seed >> 8) & 0xFFFF) / 32768.0 - 1.0;
        }
        for (int sign : {-1, 1}) {
            // Transform overwrites its input, so each sign works on its own copy of x.
            std::vector<double> y = x;
            CFft().Transform(y.data(), n, sign);
            const std::vector<double> ref = Dft(x, sign);
            for (std::size_t i = 0; i < y.size(); ++i) {
                // The tolerance grows with n because the transform is unscaled and its sums grow
                // with the size.
                ASSERT_NEAR(y[i], ref[i], 1e-9 * n) << "n " << n << " sign " << sign << " at " << i;
            }
        }
    }
}

TEST(Fft, ImpulseToneAndTrivialSizes) {
    const int n = 512;
    std::vector<double> x(2 * n, 0.0);
    x[0] = 1.0;
    CFft().Transform(x.data(), n, -1);
    for (int k = 0; k < n; ++k) {
        // An impulse at index 0 has phase 0 in every bin, so each one reads exactly its height; a
        // transform that divided by n would give 1/512.
        ASSERT_NEAR(x[2 * k], 1.0, 1e-15) << k;
        ASSERT_NEAR(x[2 * k + 1], 0.0, 1e-15) << k;
    }

    // x[m] = e^(2 pi i m 3 / n): all of it in bin 3.
    for (int m = 0; m < n; ++m) {
        x[2 * m] = std::cos(2.0 * kPi * m * 3 / n);
        x[2 * m + 1] = std::sin(2.0 * kPi * m * 3 / n);
    }
    CFft().Transform(x.data(), n, -1);
    for (int k = 0; k < n; ++k) {
        ASSERT_NEAR(x[2 * k], k == 3 ? n : 0.0, 1e-9) << k;
        ASSERT_NEAR(x[2 * k + 1], 0.0, 1e-9) << k;
    }

    // A transform of one value is that value, so both parts must come back unchanged.
    double one[2] = {0.25, -0.5};
    CFft().Transform(one, 1, -1);
    EXPECT_EQ(one[0], 0.25);
    EXPECT_EQ(one[1], -0.5);
}

class SpectrumAnalyzerTest : public ::testing::Test {
protected:
    // Type 4 is the Hann window. The expected magnitudes below hold only for this size and window.
    void SetUp() override { ASSERT_EQ(a.Resize(512, 4), 0); }

    // An interleaved stereo block whose left channel is f(i), right channel -1000 (never used).
    template <typename F>
    std::vector<float> Block(int nFrames, F f) {
        // A right sample that leaked in would be 1000 times full scale and would swamp the
        // expected values.
        std::vector<float> b(static_cast<std::size_t>(2 * nFrames), -1000.0f);
        for (int i = 0; i < nFrames; ++i)
            b[2 * i] = static_cast<float>(f(i));
        return b;
    }

    CSpectrumAnalyzer a;
};

TEST_F(SpectrumAnalyzerTest, SilenceAndConstantBlocks) {
    std::vector<float> zeros = Block(2048, [](int) { return 0.0; });
    EXPECT_EQ(a.Analyze(zeros.data(), 2048, 0, 2), 0);
    // Silence reads exactly 1e-14 rather than 0, which keeps a later logarithm finite.
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(a.m_pdMagnitude[k], 1e-14) << k;

    std::vector<float> dc = Block(2048, [](int) { return 0.25; });
    a.Analyze(dc.data(), 2048, 0, 2);
    // Twice the window sum times the level: 2 * 255.5 * 0.25 = 127.75.
    EXPECT_NEAR(a.m_pdMagnitude[0], 511.0 * 0.25, 1e-9);
    EXPECT_NEAR(a.m_pdMagnitude[1], 256.25 * 0.25, 0.01);
    EXPECT_NEAR(a.m_pdMagnitude[511], a.m_pdMagnitude[1], 1e-9);
    // The window's cosine has period 511 while the transform spans 512, so a little of the
    // constant reaches bin 2 and beyond. A window of period 512 would leave nothing there.
    EXPECT_NEAR(a.m_pdMagnitude[2], 0.34 * 0.25, 0.01);
    EXPECT_NEAR(a.m_pdMagnitude[510], a.m_pdMagnitude[2], 1e-9);
    for (int k = 3; k < 510; ++k)
        ASSERT_LT(a.m_pdMagnitude[k], 0.34 * 0.25) << k;
}

TEST_F(SpectrumAnalyzerTest, NotANumberBecomesTheFloorToo) {
    std::vector<float> b = Block(2048, [](int i) { return 0.1 * i; });
    // Frame 7 of the left channel. Each bin sums over all samples, so this single NaN reaches all
    // 512 of them.
    b[2 * 7] = std::numeric_limits<float>::quiet_NaN();
    a.Analyze(b.data(), 2048, 0, 2);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(a.m_pdMagnitude[k], 1e-14) << k;
}

TEST_F(SpectrumAnalyzerTest, FullScaleSineOnABin) {
    // Exactly 20 cycles fit in 512 frames, which centres the tone on bin 20.
    std::vector<float> sine = Block(2048, [](int i) { return std::sin(2.0 * kPi * 20 * i / 512); });
    a.Analyze(sine.data(), 2048, 0, 2);
    // A real sine splits its amplitude between bin 20 and its mirror, 512 - 20 = 492; the factor
    // of two makes up for that: 2 * 255.5 * 0.5 = 255.5.
    EXPECT_NEAR(a.m_pdMagnitude[20], 255.5, 0.5);
    EXPECT_NEAR(20.0 * std::log10(a.m_pdMagnitude[20]), 48.15, 0.02);
    EXPECT_NEAR(a.m_pdMagnitude[492], a.m_pdMagnitude[20], 1e-6);  // the mirror bin
    EXPECT_LT(a.m_pdMagnitude[25], 1.0);
}

TEST_F(SpectrumAnalyzerTest, OnlyTheFirstNFramesAreUsedAndShortBlocksArePadded) {
    // Frames beyond 512 are poison: reading them would spoil every bin.
    std::vector<float> longBlock = Block(600, [](int i) {
        return i < 512 ? std::cos(0.1 * i) : std::numeric_limits<double>::quiet_NaN();
    });
    a.Analyze(longBlock.data(), 600, 0, 2);
    std::vector<double> expected(a.m_pdMagnitude, a.m_pdMagnitude + 512);
    for (double m : expected)
        ASSERT_TRUE(std::isfinite(m));
    std::vector<float> exact = Block(512, [](int i) { return std::cos(0.1 * i); });
    a.Analyze(exact.data(), 512, 0, 2);
    // Equality with a block that ends at frame 512 proves the poison was not read: NaN bins would
    // have turned into 1e-14, which is still finite.
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(a.m_pdMagnitude[k], expected[k]) << k;

    // 100 frames analyse like 512 frames whose tail is zero.
    std::vector<float> shortBlock = Block(100, [](int i) { return std::cos(0.1 * i); });
    std::vector<float> padded = Block(512, [](int i) { return i < 100 ? std::cos(0.1 * i) : 0.0; });
    a.Analyze(padded.data(), 512, 0, 2);
    expected.assign(a.m_pdMagnitude, a.m_pdMagnitude + 512);
    a.Analyze(shortBlock.data(), 100, 0, 2);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(a.m_pdMagnitude[k], expected[k]) << k;

    // With no frames to read, the whole input counts as padding and gives the silence floor.
    for (int frames : {0, -5}) {
        a.Analyze(exact.data(), frames, 0, 2);
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ(a.m_pdMagnitude[k], 1e-14) << k;
    }
}

TEST_F(SpectrumAnalyzerTest, TheChannelAndStrideSelectTheSamples) {
    std::vector<float> b(2 * 512);
    for (int i = 0; i < 512; ++i) {
        b[2 * i] = 0.0f;
        b[2 * i + 1] = 0.5f;
    }
    // Channel 1 with stride 2 picks samples 1, 3, 5 and so on; channel 0 would give silence.
    a.Analyze(b.data(), 512, 1, 2);
    EXPECT_NEAR(a.m_pdMagnitude[0], 511.0 * 0.5, 1e-9);
}

TEST(SpectrumAnalyzer, ResizingAndTheEmptyAnalyzer) {
    CSpectrumAnalyzer a;
    EXPECT_EQ(a.GetSize(), 0);
    float block[4] = {1, 1, 1, 1};
    EXPECT_EQ(a.Analyze(block, 2, 0, 2), 0);  // empty: nothing happens

    ASSERT_EQ(a.Resize(512, 4), 0);
    ASSERT_EQ(a.Resize(256, 0), 0);  // shrinks in place and refills the window
    EXPECT_EQ(a.GetSize(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(a.m_pdWindow[i], 1.0);
    ASSERT_EQ(a.Resize(1024, 4), 0);
    // The Hann window ends at 0, so the all-ones table of the previous size must have been
    // replaced.
    EXPECT_EQ(a.m_pdWindow[1023], 0.0);

    // A size the FFT cannot take leaves the analyser empty and harmless.
    EXPECT_EQ(a.Resize(500, 4), -1);
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.m_pdWindow, nullptr);
    EXPECT_EQ(a.m_pdComplex, nullptr);
    EXPECT_EQ(a.m_pdMagnitude, nullptr);
    EXPECT_EQ(a.Analyze(block, 2, 0, 2), 0);

    // Window type 10 zeroes every sample, so every bin reads 1e-14.
    ASSERT_EQ(a.Resize(512, 10), 0);
    std::vector<float> loud(1024, 0.9f);
    a.Analyze(loud.data(), 512, 0, 2);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(a.m_pdMagnitude[k], 1e-14) << k;
}

}  // namespace

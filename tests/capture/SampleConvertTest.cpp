#include <gtest/gtest.h>

#include "capture/SampleConvert.h"

TEST(SampleConvert, Placeholder) { EXPECT_NE(qh::ConverterForWidth(16), nullptr); }

// The names of unattended takes: the start time expanded into the name, bytes kept otherwise,
// and numbered names that skip every name already there.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "record/TakeNames.h"
#include "record/TakeSettings.h"

namespace {

// The names Taken reports as existing. It is shared state, so a test must assign the whole set
// before it calls FreeTakeName.
std::set<std::string> g_taken;
bool Taken(const char* p) {
    return g_taken.count(p) > 0;
}

TEST(TakeNamesTest, TimeFieldsExpandAndOtherBytesStay) {
    // Month, day, hour, minute and second have one digit each, so the expected names also prove
    // the zero padding.
    const qh::platform::SLocalTime t{2027, 1, 3, 9, 5, 7};
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/rec/Song001.wav", "/rec/Song001.wav"},
        {"/rec/%Y-%m-%d %H.%M.%S.wav", "/rec/2027-01-03 09.05.07.wav"},
        {"/r%%ec/100%%-%H.wav", "/r%ec/100%-09.wav"},
        {"/rec/%q%.wav%", "/rec/%q%.wav%"},               // unknown fields stay as typed
        {"/rec/\xff\xfe%H\xc3.wav", "/rec/\xff\xfe" "09\xc3.wav"},  // bytes, not text
    };
    for (const Case& c : cases) {
        char out[64];
        ASSERT_TRUE(qh::takes::ExpandTimeFields(c.in, t, out, sizeof(out))) << c.in;
        EXPECT_STREQ(out, c.out);
    }
    // The terminator counts towards the size: "%Y%Y" needs 8 characters plus one and is refused,
    // while "%Y%H" gives 6 plus one and fits.
    char small[8];
    EXPECT_FALSE(qh::takes::ExpandTimeFields("%Y%Y", t, small, sizeof(small)));
    EXPECT_TRUE(qh::takes::ExpandTimeFields("%Y%H", t, small, sizeof(small)));
    EXPECT_STREQ(small, "202709");
}

TEST(TakeNamesTest, UnattendedTakesSkipEveryNameThere) {
    g_taken = {"/rec/Song001.wav", "/rec/Song001-2.wav", "/rec/Song001-4.wav"};
    char out[64];
    int n = 0;
    // Number 1 is the name without a suffix. It and -2 are taken, so the search from 1 stops in
    // the gap at 3.
    ASSERT_TRUE(qh::takes::FreeTakeName("/rec/Song001.wav", 1, Taken, out, sizeof(out), &n));
    EXPECT_STREQ(out, "/rec/Song001-3.wav");
    EXPECT_EQ(n, 3);
    // Starting at 4 must not fall back to the free 3; -4 is taken, so 5 is next.
    ASSERT_TRUE(qh::takes::FreeTakeName("/rec/Song001.wav", 4, Taken, out, sizeof(out), &n));
    EXPECT_STREQ(out, "/rec/Song001-5.wav");
    ASSERT_TRUE(qh::takes::FreeTakeName("/rec/New.wav", 1, Taken, out, sizeof(out), &n));
    EXPECT_STREQ(out, "/rec/New.wav");
    EXPECT_EQ(n, 1);
    // The unsuffixed name alone has 16 characters, so no candidate fits in 12 bytes.
    char tiny[12];
    EXPECT_FALSE(qh::takes::FreeTakeName("/rec/Song001.wav", 1, Taken, tiny, sizeof(tiny), &n));
}

TEST(TakeNamesTest, SettingsValues) {
    int m = 0;
    struct Case {
        const char* text;
        bool ok;
        int minute;
    } cases[] = {{"21:00", true, 1260}, {" 9:05 ", true, 545}, {"", true, -1}, {"00:00", true, 0},
                 {"23:59", true, 1439}, {"24:00", false, 0}, {"21:60", false, 0},
                 {"2100", false, 0},    {"21:0", false, 0},  {"-1:00", false, 0}, {"a1:00", false, 0}};
    // An accepted time is hours * 60 + minutes, so 9:05 gives 545; empty text is accepted as -1,
    // distinct from midnight's 0. For rejected text the minute is not compared.
    for (const Case& c : cases) {
        m = 0;
        EXPECT_EQ(qh::takes::ParseStartAt(c.text, &m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(m, c.minute) << c.text;
        }
    }
    // Values out of range move to the nearest limit: level -60 to -1, release 1 to 600, split 0 to
    // 1440.
    EXPECT_EQ(qh::takes::NormaliseLevel(-90), -60);
    EXPECT_EQ(qh::takes::NormaliseLevel(0), -1);
    EXPECT_EQ(qh::takes::NormaliseRelease(0), 1);
    EXPECT_EQ(qh::takes::NormaliseRelease(601), 600);
    EXPECT_EQ(qh::takes::NormaliseSplit(-3), 0);
    EXPECT_EQ(qh::takes::NormaliseSplit(2000), 1440);
}

}  // namespace

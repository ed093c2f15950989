/*
 * Pins down how INI text held in memory is searched, edited and parsed for integers, down to the
 * exact bytes an edit leaves behind. Tables of hand-written cases come first: one for lookups, one
 * for edits that must succeed, one for edits that must be refused, one for number parsing. A last
 * test then glues random fragments into 2000 malformed texts, makes two edits in each and checks
 * both by reading them back. Its line-by-line comparison of the text before and after an edit
 * shows that unrelated lines survive. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "settings/IniText.h"

using qh::kIniMaxLineBytes;
using qh::IniFindValue;
using qh::IniSetValue;
using qh::IniParseInt;

namespace {

using namespace std::string_literals;

// One lookup and its expected outcome. The value counts only when found is true, and rows that
// expect no match leave it empty. The text is a std::string so that a row can carry NUL bytes
// through an s literal; a plain literal would end at the first one.
struct SFindCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    bool found;
    std::string value;
};

TEST(IniText, FindsValuesAsTheProfileFunctionsDo) {
    const std::string longValue(5000, 'x');
    // "a=" takes the other two bytes, so the line built from this is exactly kIniMaxLineBytes long
    // without its newline: the longest that must still be found.
    const std::string fitting(kIniMaxLineBytes - 2, 'y');
    // Section and key names match regardless of case, so "[g]" is a second "[G]". Only the first
    // section of a name is searched, even when the key stands in a later one alone. A header
    // without its closing bracket leaves the current section in force, which is why a=1 behind
    // "[broken" still belongs to G.
    const SFindCase cases[] = {
        {"plain", "[General]\nDevice Id=3\n", "General", "Device Id", true, "3"},
        {"case of section and key", "[gEnErAl]\ndevice ID=3\n", "General", "Device Id", true, "3"},
        {"whitespace trimmed", "  [ General ]  \n \t Device Id \t=  3  \r\n", "General",
         "Device Id", true, "3"},
        {"crlf file", "[G]\r\na=1\r\nb=2\r\n", "G", "b", true, "2"},
        {"no final newline", "[G]\na=1", "G", "a", true, "1"},
        {"empty value", "[G]\na=\n", "G", "a", true, ""},
        {"value holds =", "[G]\na=b=c\n", "G", "a", true, "b=c"},
        {"double quotes removed", "[G]\na=\"  x y  \"\n", "G", "a", true, "  x y  "},
        {"single quotes removed", "[G]\na='x'\n", "G", "a", true, "x"},
        {"unmatched quotes kept", "[G]\na=\"x'\n", "G", "a", true, "\"x'"},
        {"first key wins", "[G]\na=1\na=2\n", "G", "a", true, "1"},
        {"first section wins", "[G]\na=1\n[H]\n[g]\na=2\n", "G", "a", true, "1"},
        {"later duplicate section ignored", "[G]\nb=1\n[G]\na=2\n", "G", "a", false, ""},
        {"key before any section", "a=1\n[G]\n", "G", "a", false, ""},
        {"key of another section", "[H]\na=1\n[G]\nb=2\n", "G", "a", false, ""},
        {"missing section", "[H]\na=1\n", "G", "a", false, ""},
        {"empty text", "", "G", "a", false, ""},
        {"comment is no key", "[G]\n;a=1\n#a=2\n", "G", "a", false, ""},
        {"line without =", "[G]\na\n", "G", "a", false, ""},
        {"broken header opens nothing", "[G]\n[broken\na=1\n", "G", "a", true, "1"},
        {"line with NUL", "[G]\na=1\0tail\n"s, "G", "a", false, ""},
        {"NUL elsewhere is harmless", "\0\0\n[G]\na=1\n"s, "G", "a", true, "1"},
        {"over-long line", "[G]\na=" + longValue + "\n", "G", "a", false, ""},
        {"longest line", "[G]\na=" + fitting + "\n", "G", "a", true, fitting},
        {"header after over-long line", "[G]\n" + longValue + "\n[H]\na=1\n", "H", "a", true, "1"},
        {"bytes above 127", "[G\xe9]\n\xc3\xa9=\xff\n", "G\xe9", "\xc3\xa9", true, "\xff"},
        {"byte-order mark before the first section", "\xEF\xBB\xBF[G]\na=1\n", "G", "a", true, "1"},
        {"byte-order mark, crlf", "\xEF\xBB\xBF[G]\r\na=1\r\n", "G", "a", true, "1"},
        {"byte-order mark elsewhere is text", "[H]\n\xEF\xBB\xBF[G]\na=1\n", "G", "a", false, ""},
    };
    for (const SFindCase& c : cases) {
        // A value no row expects: for "a=" a lookup that returned true without storing the empty
        // string would fail the comparison below.
        std::string value = "unchanged";
        EXPECT_EQ(IniFindValue(c.text, c.section, c.key, &value), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.what;
        }
    }
}

// One edit, with the whole text before and after it. Both texts are std::string because one row
// has a NUL in a line that must survive.
struct SSetCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST(IniText, WritesInPlaceAndKeepsEverythingElse) {
    // A new key goes right behind the section's last setting, not at the section's end, so a
    // comment or blank line above the next header stays with that header. A new section is set off
    // by one blank line, which is added only if the text does not already end in one.
    const SSetCase cases[] = {
        {"new file", "", "G", "a", "1", "[G]\na=1\n"},
        {"update", "[G]\na=1\n", "G", "a", "2", "[G]\na=2\n"},
        {"update keeps comments, other sections and the key's spelling",
         "; top\n[General]\n; the device\n  DEVICE ID = 3 \nFile name=x\n\n[Other]\nq=1\n",
         "general", "Device Id", "5",
         "; top\n[General]\n; the device\nDEVICE ID=5\nFile name=x\n\n[Other]\nq=1\n"},
        {"new key after the section's last setting",
         "[General]\nA=1\n; about Other\n\n[Other]\nq=1\n", "General", "B", "2",
         "[General]\nA=1\nB=2\n; about Other\n\n[Other]\nq=1\n"},
        {"new key in an empty section", "[General]\n[Other]\n", "General", "a", "1",
         "[General]\na=1\n[Other]\n"},
        {"new key after an unterminated last line", "[G]\na=1", "G", "b", "2", "[G]\na=1\nb=2\n"},
        {"new section after an unterminated last line", "[G]\na=1", "H", "b", "2",
         "[G]\na=1\n\n[H]\nb=2\n"},
        {"new section after a blank line", "[G]\na=1\n\n", "H", "b", "2", "[G]\na=1\n\n[H]\nb=2\n"},
        {"crlf file stays crlf", "[G]\r\na=1\r\n", "G", "b", "2", "[G]\r\na=1\r\nb=2\r\n"},
        {"crlf update", "[G]\r\na=1\r\n", "G", "a", "3", "[G]\r\na=3\r\n"},
        {"only the first duplicate changes", "[G]\na=1\na=1\n", "G", "a", "2", "[G]\na=2\na=1\n"},
        {"garbage kept byte for byte", "\x01\x02 junk\n[G]\nbin\0ary\n"s, "G", "a", "1",
         "\x01\x02 junk\n[G]\na=1\nbin\0ary\n"s},
        {"surrounding spaces are quoted", "", "G", "a", "  x ", "[G]\na=\"  x \"\n"},
        {"quotes are quoted", "", "G", "a", "\"q\"", "[G]\na=\"\"q\"\"\n"},
        {"inner quotes stay bare", "", "G", "a", "it's \"x", "[G]\na=it's \"x\n"},
        {"empty value", "[G]\na=1\n", "G", "a", "", "[G]\na=\n"},
        // The mark stays where it was and the section behind it is the one updated: no second
        // section of the same name is appended.
        {"byte-order mark kept, its section updated", "\xEF\xBB\xBF[G]\na=1\n", "G", "a", "2",
         "\xEF\xBB\xBF[G]\na=2\n"},
        {"byte-order mark, new key", "\xEF\xBB\xBF[G]\na=1\n", "G", "b", "2",
         "\xEF\xBB\xBF[G]\na=1\nb=2\n"},
        {"byte-order mark alone", "\xEF\xBB\xBF", "G", "a", "1", "\xEF\xBB\xBF[G]\na=1\n"},
    };
    for (const SSetCase& c : cases) {
        std::string text = c.before;
        ASSERT_TRUE(IniSetValue(&text, c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(text, c.after) << c.what;
        // Reading back proves the quoting: "q" with its quotes is stored as ""q"", the reader
        // takes off one pair, and the original value is left.
        std::string value;
        ASSERT_TRUE(IniFindValue(text, c.section, c.key, &value)) << c.what;
        EXPECT_EQ(value, c.value) << c.what;
    }
}

TEST(IniText, RefusesWhatWouldNotReadBack) {
    const std::string before = "[G]\na=1\n";
    // Each row would be read back as something else: a line break splits the setting, key "a=b"
    // would be found as key a with value "b=1", outer spaces are trimmed away, and a leading
    // bracket, semicolon or hash makes the line a header or a comment. The two long rows exceed
    // the line limit by the two bytes of "a=" or of the brackets.
    const struct {
        std::string section, key, value;
    } cases[] = {
        {"G", "a", "two\nlines"},   {"G", "a", "cr\rinside"},
        {"G", "a", "nul\0inside"s}, {"G", "a", std::string(kIniMaxLineBytes, 'x')},
        {"G", "a=b", "1"},          {"G", "", "1"},
        {"G", " a", "1"},           {"G", "a ", "1"},
        {"G", "[a", "1"},           {"G", ";a", "1"},
        {"G", "#a", "1"},           {"G\n", "a", "1"},
        {" G", "a", "1"},           {std::string(kIniMaxLineBytes, 'G'), "a", "1"},
    };
    for (const auto& c : cases) {
        std::string text = before;
        EXPECT_FALSE(IniSetValue(&text, c.section, c.key, c.value)) << c.key << " " << c.value;
        // A refused edit must leave the text as it was, not half changed.
        EXPECT_EQ(text, before);
    }
}

TEST(IniText, ParsesIntegersLikeThePlatform) {
    // Parsing stops at the first character that does not fit, so "1.9" gives 1 and "0xg" gives 0.
    // Values too large wrap modulo 2^32: 4294967297 is 2^32 + 1 and gives 1, while 2147483648 is
    // 2^31 and becomes INT_MIN.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"+7", 7},
        {" 5", 5},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"0x1F", 31},
        {"0X1f", 31},
        {"-0x10", -16},
        {"0x", 0},
        {"0xg", 0},
        {"1.9", 1},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MIN},
        {"4294967297", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniParseInt(c.text), c.value) << c.text;
    IniParseInt(std::string(100000, '9'));  // wraps, never overflows into undefined behaviour
}

// Splits at '\n' only. A '\r' stays in its line, so a changed line ending counts as a changed
// line, whereas "a" and "a\n" give the same single line and a newline added at the end goes
// unnoticed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// How many lines of before are not kept, unchanged and in order, in after: an edit rewrites one
// line or inserts lines in one place, so every other line is in the common prefix or suffix.
int LinesLost(const std::string& before, const std::string& after) {
    const std::vector<std::string> a = Lines(before);
    const std::vector<std::string> b = Lines(after);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
        ++prefix;
    std::size_t suffix = 0;
    // The suffix may not reach into the prefix, or repeated lines would count twice: for a, a
    // turned into a, a, a both would be 2 and the result -2 instead of 0.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    // With [G], a=1, b=2 turned into [G], a=2, b=2, prefix and suffix are 1 each and 3 - 1 - 1 = 1
    // line is lost. A pure insertion gives 0.
    return static_cast<int>(a.size() - prefix - suffix);
}

// Hostile texts built from the pieces that matter to the reader: every write must read back,
// leave the other key alone and lose no line but the one it rewrites.
TEST(IniText, HostileTextsStayConsistent) {
    const std::vector<std::string> pieces = {
        "[",
        "]",
        "=",
        "\n",
        "\r\n",
        "\r",
        "\0"s,
        " ",
        "\t",
        "\"",
        "'",
        ";",
        "#",
        "General",
        "gEnErAl",
        "Device Id",
        "device id",
        "x",
        "\xff",
        std::string(300, 'z'),
        "[General]\n",
        "[Calibrate]\n",
        "Device Id=1\n",
        "Left=abc\n",
        std::string(5000, 'q'),
    };
    // Each of these must be accepted by the writer, so none holds a line break or a NUL, and the
    // longest still fits in a line.
    const std::vector<std::string> values = {
        "", "7", " padded ", "\"quoted\"", "'s'", "a=b", std::string(2000, 'v'), "\xff\xfe"};
    // The fixed seed gives the same texts on every run, so a reported round number can be
    // reproduced.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];
        const std::string& v1 = values[random() % values.size()];
        const std::string& v2 = values[random() % values.size()];

        std::string after = text;
        ASSERT_TRUE(IniSetValue(&after, "General", "Device Id", v1));
        EXPECT_LE(LinesLost(text, after), 1) << round;
        // The second edit is measured against the result of the first; against the original text
        // the first edit's line would be counted again.
        std::string before2 = after;
        ASSERT_TRUE(IniSetValue(&after, "Calibrate", "Left", v2));
        EXPECT_LE(LinesLost(before2, after), 1) << round;

        std::string got;
        // Both reads come after both writes, so this one also shows that writing Left did not
        // disturb Device Id. The names are spelled in another case than when written.
        ASSERT_TRUE(IniFindValue(after, "general", "DEVICE ID", &got)) << round;
        EXPECT_EQ(got, v1) << round;
        ASSERT_TRUE(IniFindValue(after, "calibrate", "left", &got)) << round;
        EXPECT_EQ(got, v2) << round;
    }
}

}  // namespace

// Paths between bytes and the toolkit's text: what the edit shows, and the bytes an edit of it
// stands for.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/UiTestSupport.h"
#include "ui/PathText.h"

namespace {

// Checks that a path's raw bytes survive being turned into the toolkit's text and back, through
// PathText and PathBytes and through CShownPath. Valid UTF-8 shows as itself, while a byte that
// belongs to no valid sequence shows as the Latin-1 character of the same value. CShownPath needs
// Set first, because BytesOf relies on the original bytes to tell what an edited text stands for.
TEST(PathText, EveryByteComesBack) {
    QH_REQUIRE_TOOLKIT();
    const struct {
        const char* what;
        std::string bytes;
        const char* shownUtf8;
    } cases[] = {
        {"ASCII", "/m/take.wav", "/m/take.wav"},
        {"UTF-8", "/m/caf\xc3\xa9.wav", "/m/caf\xc3\xa9.wav"},
        {"Latin-1", "/m/r\351c.wav", "/m/r\303\251c.wav"},
        {"both", "/\xc3\xa9t\xe9", "/\xc3\xa9t\xc3\xa9"},
        {"a cut UTF-8 sequence", "/a\xc3", "/a\xc3\x83"},
        {"bytes no encoding has", "/\xff\xfe\x80", "/\xc3\xbf\xc3\xbe\xc2\x80"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(qh::ui::PathBytes(qh::ui::PathText(c.bytes)), c.bytes);
        EXPECT_EQ(qh::ui::ShownText(c.bytes), wxString::FromUTF8(c.shownUtf8));
        qh::ui::CShownPath path;
        path.Set(c.bytes);
        EXPECT_EQ(path.Text(), wxString::FromUTF8(c.shownUtf8));
        // In the row "both" the text shows the same letter twice, yet the first must come back as
        // c3 a9 and the second as e9.
        EXPECT_EQ(path.BytesOf(path.Text()), c.bytes);
    }
}

TEST(PathText, AnEditKeepsTheBytesItLeavesAlone) {
    QH_REQUIRE_TOOLKIT();
    qh::ui::CShownPath path;
    path.Set("/m/r\351c/take.wav");  // shown as "/m/réc/take.wav"
    const struct {
        const char* what;
        const char* editedUtf8;
        std::string bytes;
    } cases[] = {
        {"appended", "/m/r\303\251c/take.wav.bak", "/m/r\351c/take.wav.bak"},
        {"name changed", "/m/r\303\251c/pris\xc3\xa9.wav", "/m/r\351c/pris\xc3\xa9.wav"},
        {"folder changed", "/n/r\303\251c/take.wav", "/n/r\351c/take.wav"},
        {"character deleted", "/m/r\303\251c/tak.wav", "/m/r\351c/tak.wav"},
        {"all typed anew", "/x/\xc3\xa9.wav", "/x/\xc3\xa9.wav"},
        {"emptied", "", ""},
    };
    // Every row is an edit of the path set above, not of the row before it.
    for (const auto& c : cases)
        EXPECT_EQ(path.BytesOf(wxString::FromUTF8(c.editedUtf8)), c.bytes) << c.what;
}

}  // namespace

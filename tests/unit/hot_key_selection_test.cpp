// The hot key's selection on its way to the upper pane: the cut to the pane's length and the
// list of applications a hot key may come from.
#include <gtest/gtest.h>

#include <string>

#include "core/config/settings.h"
#include "core/shell/hot_key_selection.h"

namespace quill {
namespace {

TEST(CutSelection, KeepsTheFirstUnitsWithoutSplittingAPair) {
    const std::u16string long700(700, u'a');
    EXPECT_EQ(CutSelection(long700, 500), std::u16string(500, u'a'));
    EXPECT_EQ(CutSelection(u"short", 500), u"short");
    // A pair across the limit is dropped whole; one that ends at it is kept.
    const std::u16string pair = u"\U0001F600";
    EXPECT_EQ(CutSelection(u"ab" + pair + u"c", 3), u"ab");
    EXPECT_EQ(CutSelection(u"ab" + pair + u"c", 4), u"ab" + pair);
    EXPECT_EQ(CutSelection(u"", 0), u"");
}

TEST(ApplicationAllowed, EmptyListAllowsEveryApplication) {
    EXPECT_TRUE(ApplicationAllowed("anything.exe", kAllowedApplications));
    EXPECT_TRUE(ApplicationAllowed("", ""));
}

TEST(ApplicationAllowed, ListedNamesOnlyWholeAndInAnyCase) {
    const std::string_view list = "MYIM.EXE;CHAT.EXE;";
    const struct {
        std::string_view app;
        bool allowed;
    } cases[] = {
        {"myim.exe", true},
        {"Chat.Exe", true},
        {std::string_view("chat.exe\0junk", 13), true},  // the name ends at its first zero
        {"im.exe", false},                               // the tail of a listed name
        {"notepad.exe", false},
        {"", false},
        {"CHAT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationAllowed(c.app, list), c.allowed) << c.app;
}

}  // namespace
}  // namespace quill

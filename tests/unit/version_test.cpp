// Version and build from the file-version text, the support mail link, and hot-key text.
#include <gtest/gtest.h>

#include "core/shell/shortcut_text.h"
#include "core/shell/sys_params.h"
#include "core/shell/version.h"

namespace quill {
namespace {

// One row: the file-version text, then the version and build expected from it.
struct SplitCase {
    const char16_t* fileVersion;
    const char16_t* version;
    const char16_t* build;
};

TEST(SplitFileVersion, CutsVersionAndPadsBuild) {
    const SplitCase cases[] = {
        {u"3.0.0.11", u"3.0", u"011"},
        {u"3.0.0.5", u"3.0", u"005"},
        {u"3.0.0.1234", u"3.0", u"1234"},
        {u"3.0.0.123", u"3.0", u"123"},
        {u"3.0.0", u"3", u"000"},
        {u"3.0", u"3.0", u"000"},  // one dot: only the build is split off
        {u"3", u"3", u""},         // no dot: unchanged
        {u"", u"", u""},
        {u"3.0.", u"3", u""},      // empty build stays empty, not "000"
        {u".7", u".7", u"007"},
        {u"10.2.3.4.56", u"10.2.3", u"056"},
    };
    for (const auto& c : cases) {
        VersionAndBuild got = SplitFileVersion(c.fileVersion);
        EXPECT_EQ(got.version, c.version) << "file version " << testing::PrintToString(c.fileVersion);
        EXPECT_EQ(got.build, c.build) << "file version " << testing::PrintToString(c.fileVersion);
    }
}

TEST(ComposeMailtoLink, EncodesOnlyTheProductSpaces) {
    // The subject is the product, "  ver ", the version, "  build " and the build, with every
    // space written as %20.
    EXPECT_EQ(ComposeMailtoLink(u"help@example.com", u"Quillon", u"3.0", u"011", false),
              u"mailto:help@example.com?subject=Quillon%20%20ver%203.0%20%20build%20011");
    // With the error flag, an "Error: " prefix goes before the subject and its space stays
    // literal.
    EXPECT_EQ(ComposeMailtoLink(u"help@example.com", u"Quill  Pro", u"3.0", u"011", true),
              u"mailto:help@example.com?subject=Error: Quill%20%20Pro%20%20ver%203.0%20%20build%20011");
    // With no address, no link is built at all.
    EXPECT_EQ(ComposeMailtoLink(u"", u"Quillon", u"3.0", u"011", true), u"");
}

TEST(ShortcutToText, ModifiersInFixedOrderThenKey) {
    // Gives names only for the keys the cases use, so the text depends on the key-name callback
    // and not on the keyboard layout.
    auto name = [](unsigned vk) -> std::u16string {
        switch (vk) {
            case 0x10: return u"Shift";
            case 0x11: return u"Ctrl";
            case 0x12: return u"Alt";
            case 0x74: return u"F5";
            case 0x41: return u"A";
            default: return u"?";
        }
    };
    // Modifiers always appear as Shift, Ctrl, Alt, whatever the order of the bits. Key 0 gives
    // modifiers only, with no trailing '+'.
    struct Case {
        unsigned key, shift;
        const char16_t* text;
    } cases[] = {
        {0, 0, u""},
        {0x74, 0, u"F5"},
        {0x74, ssShift | ssCtrl, u"Shift+Ctrl+F5"},
        {0, ssAlt, u"Alt"},
        {0x41, ssAlt | ssCtrl | ssShift, u"Shift+Ctrl+Alt+A"},
        {0x41, ssAlt | ssCtrl, u"Ctrl+Alt+A"},
        {0, ssCtrl | ssShift, u"Shift+Ctrl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortcutToText(c.key, c.shift, name), c.text)
            << "key " << c.key << " shift " << c.shift;
}

}  // namespace
}  // namespace quill

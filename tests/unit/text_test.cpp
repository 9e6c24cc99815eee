// Text on its way through the program: the blanks trimmed at its ends, the cuts to a length,
// and the bound on what a transliteration table can make of it.
#include <gtest/gtest.h>

#include <string>

#include "core/text/blanks.h"
#include "core/text/text_cut.h"
#include "core/text/translit.h"
#include "tests/script_samples.h"

namespace quill {
namespace {

std::string Hex(std::u16string_view t) {
    std::string out;
    char buf[8];
    for (char16_t u : t) {
        std::snprintf(buf, sizeof buf, "%04X ", unsigned(u));
        out += buf;
    }
    return out;
}

TEST(Blanks, EveryScriptKeepsItsTextOnlyBlanksGoFromTheEnds) {
    for (const auto& s : test::kScriptSamples)
        EXPECT_EQ(TrimBlanks(s.typed), s.trimmed) << s.name << ": " << Hex(TrimBlanks(s.typed));
    EXPECT_EQ(TrimBlanks(u""), u"");
    EXPECT_EQ(TrimBlanks(u" \u00A0\u2028\r\n\u3000\u0085"), u"");
}

TEST(Blanks, TheSetIsWhiteSpaceAndControls) {
    const char16_t blanks[] = {0x00, 0x09, 0x0D, 0x1F, 0x20, 0x7F, 0x85, 0x9F, 0xA0, 0x1680,
                               0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char16_t u : blanks) EXPECT_TRUE(IsBlank(u)) << Hex({&u, 1});
    // Letters and signs the old rule took for blanks, format characters, surrogates.
    const char16_t kept[] = {u'_', u'^', u'`', 0xA8, 0xB4, 0xBD, 0xDF, 0x153, 0x2D8, 0x384,
                             0x200B, 0x200D, 0x2026, 0x2122, 0x4E2D, 0xD83D, 0xDE00, 0xFEFF};
    for (char16_t u : kept) EXPECT_FALSE(IsBlank(u)) << Hex({&u, 1});
}

TEST(CutText, KeepsEveryCharacterWhole) {
    const std::u16string family = u"👨\u200D👩\u200D👧\u200D👦";  // 11 units
    const struct {
        std::u16string text;
        std::size_t max;
        std::u16string cut;
    } cases[] = {
        {u"abc", 5, u"abc"},
        {u"abc", 2, u"ab"},
        {u"abc", 0, u""},
        {u"ab😀c", 3, u"ab"},  // a surrogate pair across the limit goes whole
        {u"ab😀c", 4, u"ab😀"},
        {u"xe\u0301\u0323y", 2, u"x"},  // a letter with its marks
        {u"xe\u0301\u0323y", 3, u"x"},
        {u"xe\u0301\u0323y", 4, u"xe\u0301\u0323"},
        {u"नमस्ते", 3, u"नम"},  // the conjunct sa-virama-ta-e is one
        {u"नमस्ते", 4, u"नम"},
        {u"नमस्ते", 5, u"नम"},
        {u"नमस्ते", 6, u"नमस्ते"},
        {u"a👍🏽", 4, u"a"},  // an emoji with its skin tone
        {u"x" + family, 11, u"x"},
        {u"x" + family + u"y", 12, u"x" + family},
        {u"🇩🇪🇫🇷🇮🇹", 6, u"🇩🇪"},  // flags are pairs from the start of the run
        {u"🇩🇪🇫🇷🇮🇹", 8, u"🇩🇪🇫🇷"},
        {u"\u1100\u1161\u11A8\u1100", 3, u"\u1100\u1161\u11A8"},  // a syllable of jamo
        {u"\u1100\u1161\u11A8\u1100", 2, u"\u1100\u1161"},  // one longer than the limit
        {u"e\u0301\u0301\u0301", 2, u"e\u0301"},  // one character longer than the limit
        {u"😀😀", 3, u"😀"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(CutText(c.text, c.max)), Hex(c.cut)) << Hex(c.text) << " to " << c.max;
}

TEST(CutText, NoCutOfAnySampleSplitsACharacter) {
    for (const auto& s : test::kScriptSamples) {
        const std::u16string& t = s.trimmed;
        std::size_t previous = 0;
        for (std::size_t max = 0; max <= t.size() + 1; ++max) {
            const std::size_t n = CutLength(t, max);
            ASSERT_LE(n, std::min(max, t.size()));
            ASSERT_GE(n, previous) << s.name;  // more room never gives less text
            previous = n;
            // No sample has a character longer than 11 units, so no fallback cut is needed.
            if (max >= 11) {
                ASSERT_TRUE(IsCutBoundary(t, n)) << s.name << " at " << max;
            }
            if (n > 0) {
                ASSERT_FALSE(t[n - 1] >= 0xD800 && t[n - 1] <= 0xDBFF) << s.name;
            }
        }
    }
}

TEST(CutText, HugeRunsAreCutInOnePass) {
    // A letter under a million marks and a million regional indicators: both end at the limit's
    // code point boundary without looking at more than they must.
    std::u16string marks = u"a" + std::u16string(1000000, u'\u0301');
    EXPECT_EQ(CutLength(marks, 8192), 8192u);
    std::u16string flags;
    for (int i = 0; i < 500000; ++i) flags += u"🇩🇪";
    EXPECT_EQ(CutLength(flags, 8191), 8188u);
    EXPECT_EQ(CutLength(flags, 8192), 8192u);
}

TEST(Transliterate, OutputIsBoundedWhateverTheTable) {
    TranslitTable table;
    // One letter to 100,000 Latin letters; another to a value of mixed length.
    table.LoadFromBytes("a=" + std::string(100000, 'b') + "\nc=xyz\n");
    const std::u16string text(8192, u'a');
    EXPECT_EQ(table.Transliterate(text, true, 8192), std::u16string(8192, u'b'));
    EXPECT_EQ(table.Transliterate(u"ccc", true, 7), u"xyzxyzx");  // never one unit over
    EXPECT_EQ(table.Transliterate(u"ab😀", true, 5).size(), 5u);
    // Text no rule touches is cut where no character splits.
    TranslitTable empty;
    EXPECT_EQ(empty.Transliterate(u"de😀f", true, 3), u"de");
    EXPECT_EQ(empty.Transliterate(u"नमस्ते", true, 5), u"नम");
    EXPECT_EQ(table.Transliterate(text, true).size(), TranslitTable::kDefaultMaxUnits);
}

}  // namespace
}  // namespace quill

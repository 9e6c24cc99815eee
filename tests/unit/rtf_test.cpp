// Code pages, blank trimming, character sets and RTF: byte-exact documents and valid RTF for
// any UTF-16 input.
#include <gtest/gtest.h>

#include <random>

#include "core/support/error.h"
#include "core/text/code_pages.h"
#include "core/text/locale.h"
#include "core/text/rtf.h"
#include "tests/unit/rtf_check.h"

namespace quill {
namespace {

// What a code page makes of the text, as escapes.
std::string Escaped(std::u16string_view text, int row) {
    // Each unit's block holds a byte table indexed by its low byte and by row, the row picking a
    // code page in GetCodePageCharsets order (1 is the charset-204 font below, 3 the charset-161
    // one); the bytes are escaped together.
    std::string bytes;
    for (char16_t u : text) bytes += char(EncodingBlockOf(u).bytes[u & 0xFF][row]);
    return EscapeRtfText(bytes);
}

// The font table always has f0 plus f1 carrying the given charset; the colour table has black
// first and the given colour as cf1; size is doubled into half-points (10 gives fs20).
TEST(Rtf, BuildRtfIsByteExact) {
    const std::string rtf =
        BuildRtf({.name = "Arial", .bold = true, .size = 10, .color = 0}, "a{b}\\c\r\n", 204);
    // The CR LF pair becomes a single \par, and braces and the backslash are escaped.
    EXPECT_EQ(rtf,
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}{\\f1\\fnil\\fcharset204 "
              "Arial;}}{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue0;}\\deflang1033\\pard"
              "\\plain\\f1\\cf1\\fs20\\b a\\{b\\}\\\\c\\par }");
    // The colour's low byte is red: 0x00332211 gives red17, green34, blue51; empty text writes no
    // \par.
    EXPECT_EQ(BuildRtf({.name = "X", .bold = true, .italic = true, .size = 12, .color = 0x00332211},
                       "", 0),
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}{\\f1\\fnil\\fcharset0 X;}}"
              "{\\colortbl\\red0\\green0\\blue0;\\red17\\green34\\blue51;}\\deflang1033\\pard\\plain"
              "\\f1\\cf1\\fs24\\b\\i }");
}

TEST(Rtf, EscapeTable) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += char(b);
    // All 32 bytes below the blank together yield one \par, so the other controls are dropped; DEL
    // stays literal.
    std::string expected = "\\par  !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\\\]"
                           "^_`abcdefghijklmnopqrstuvwxyz\\{|\\}~\x7F";
    const char* hex = "0123456789abcdef";
    for (int b = 0x80; b < 0x100; ++b) {
        const char* named[] = {"\\lquote ", "\\rquote ", "\\ldblquote ", "\\rdblquote ",
                               "\\bullet ", "\\endash ", "\\emdash "};
        // 0x91 to 0x97 have named control words, 0xA0 becomes a non-breaking space, and every
        // other high byte becomes a lowercase hex escape.
        if (b >= 0x91 && b <= 0x97) {
            expected += named[b - 0x91];
        } else if (b == 0xA0) {
            expected += "\\~";
        } else {
            expected += std::string("\\'") + hex[b >> 4] + hex[b & 15];
        }
    }
    EXPECT_EQ(EscapeRtfText(all), expected);
}

TEST(Rtf, RunsSwitchFontsInOrderOfFirstUse) {
    const std::u16string text = u"Привет Γειά мир";
    std::string fonts, body;
    // The return is the number of fonts opened; a font is reused when its charset comes back, so
    // мир goes back to f1 and the blank stays in the Cyrillic run.
    EXPECT_EQ(EncodeRtfRuns(1, "Arial", text, fonts, body), 2);
    EXPECT_EQ(fonts, "{\\f1\\fnil\\fcharset204 Arial;}{\\f2\\fnil\\fcharset161 Arial;}");
    EXPECT_EQ(body, "\\f1 " + Escaped(u"Привет ", 1) + "\\f2 " + Escaped(u"Γειά ", 3) + "\\f1 " +
                        Escaped(u"мир", 1));

    // A character with no code page becomes "?" in the open font, or opens a Western font when it
    // comes first; NUL is dropped and lone surrogates become "?".
    struct Case {
        const char* name;
        std::u16string text;
        std::string fonts, body;
    } cases[] = {
        {"empty", u"", "", ""},
        {"ASCII alone is Western", u"ab", "{\\f1\\fnil\\fcharset0 F;}", "\\f1 ab"},
        {"ASCII joins the Cyrillic run", u"ab ж", "{\\f1\\fnil\\fcharset204 F;}", "\\f1 ab \\'e6"},
        {"Chinese keeps the open font", u"ж中ж", "{\\f1\\fnil\\fcharset204 F;}",
         "\\f1 \\'e6?\\'e6"},
        {"Chinese first opens the Western font", u"中ж",
         "{\\f1\\fnil\\fcharset0 F;}{\\f2\\fnil\\fcharset204 F;}", "\\f1 ?\\f2 \\'e6"},
        {"lone surrogates and NUL", std::u16string(u"a\xD800\0b\xDC00", 5),
         "{\\f1\\fnil\\fcharset0 F;}", "\\f1 a?b?"},
        {"Turkish after Greek", u"αğ", "{\\f1\\fnil\\fcharset161 F;}{\\f2\\fnil\\fcharset162 F;}",
         "\\f1 \\'e1\\f2 \\'f0"},
    };
    // fonts and body are not cleared between cases, so the exact checks show that each call
    // replaces them.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeRtfRuns(1, "F", c.text, fonts, body) > 0, !c.text.empty()) << c.name;
        EXPECT_EQ(fonts, c.fonts) << c.name;
        EXPECT_EQ(body, c.body) << c.name;
    }
}

// Runs longer than the writer's blocks of units: a long start written again in the code page a
// later letter settles on (dropping the font it had opened), and escapes far longer than the
// units.
TEST(Rtf, LongRuns) {
    // Concatenates s n times; n of zero or less gives an empty string.
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        while (n-- > 0) out += s;
        return out;
    };
    // The 300 quotes each expand to a named escape; the braces after ж stay in the Cyrillic run
    // until α needs the Greek font.
    const struct {
        std::u16string text;
        std::string fonts, body;
    } cases[] = {
        {std::u16string(40, u'a') + u"ř", "{\\f1\\fnil\\fcharset238 F;}",
         "\\f1 " + std::string(40, 'a') + "\\'f8"},
        {std::u16string(300, u'\u201C'), "{\\f1\\fnil\\fcharset0 F;}",
         "\\f1 " + repeat("\\ldblquote ", 300)},
        {u"ж" + std::u16string(40, u'{') + u"αβ",
         "{\\f1\\fnil\\fcharset204 F;}{\\f2\\fnil\\fcharset161 F;}",
         "\\f1 \\'e6" + repeat("\\{", 40) + "\\f2 \\'e1\\'e2"},
    };
    for (const auto& c : cases) {
        // Fresh strings per case, unlike the test above.
        std::string fonts, body;
        EncodeRtfRuns(1, "F", c.text, fonts, body);
        EXPECT_EQ(fonts, c.fonts);
        EXPECT_EQ(body, c.body);
    }
}

TEST(Rtf, BuildRtfWDocument) {
    // Unlike BuildRtf, the colour table has a single entry used as cf0, and the font is switched
    // inside the body by the runs.
    EXPECT_EQ(BuildRtfW({.name = "Tahoma", .italic = true, .size = 9, .color = 0xFF}, u"Да{}"),
              "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil MS Sans Serif;}{\\f1\\fnil\\fcharset204 "
              "Tahoma;}}{\\colortbl\\red255\\green0\\blue0;}\\deflang1033\\pard\\plain\\cf0\\fs18"
              "\\i \\f1 \\'c4\\'e0\\{\\}}");
    // A font name cannot break out of its table entry.
    EXPECT_TRUE(ValidRtf(BuildRtfW({.name = "a;}{\\b\n"}, u"x")));
}

TEST(Rtf, AnyUtf16GivesValidRtf) {
    // A fixed seed keeps the 2000 rounds repeatable; each text is 0 to 39 units long.
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::u16string text(random() % 40, u'\0');
        for (auto& u : text) {
            // Mostly the interesting blocks, sometimes anything.
            const char16_t pick[] = {0x00, 0x0D, 0x0A, 0x5C, 0x7B, 0x7D, 0x91, 0xA0, 0x0401,
                                     0x0436, 0x03B1, 0x011F, 0x0161, 0xD800, 0xDFFF, 0x4E2D};
            // Two draws in three come from the list of awkward units, the third is any 16-bit
            // value.
            u = random() % 3 ? pick[random() % std::size(pick)] : char16_t(random());
        }
        const std::string rtf = BuildRtfW({.name = "Arial"}, text);
        // ASSERT stops at the first invalid document and prints it.
        ASSERT_TRUE(ValidRtf(rtf)) << rtf;
    }
}

TEST(CodePages, Encodings) {
    std::vector<CharEncoding> pairs;
    auto text = [&](char16_t u) {
        std::string s;
        // "none" when no code page has the character, as for Chinese or a lone surrogate.
        if (!GetCharEncodings(u, pairs)) return std::string("none");
        for (auto p : pairs) s += std::to_string(p.byte) + "/" + std::to_string(p.charset) + " ";
        return s;
    };
    // Pairs come in code-page order, one for each code page that has the character.
    EXPECT_EQ(text(u'A'), "65/0 65/204 65/238 65/161 65/162 65/186 ");
    EXPECT_EQ(text(u'Ё'), "168/204 ");
    EXPECT_EQ(text(u'€'), "128/0 136/204 128/238 128/161 128/162 128/186 ");
    EXPECT_EQ(text(u'Ş'), "170/238 222/162 ");
    EXPECT_EQ(text(0x4E2D), "none");
    EXPECT_EQ(text(0xD800), "none");
    // Six code pages; index 3 uses code page 1253.
    EXPECT_EQ(GetCodePageCharsets().size(), 6u);
    EXPECT_EQ(GetCodePageCharsets()[3].codePage, 1253);
}

TEST(Locale, Charsets) {
    // The name callback only feeds the error message.
    auto name = [](std::uint16_t langId) { return "lang" + std::to_string(langId); };
    EXPECT_EQ(LocaleToCharset(3098, name), 204);
    EXPECT_EQ(LocaleToCharset(1050, name), 0);
    EXPECT_EQ(LocaleToCharset(2074, name), 0);
    EXPECT_EQ(LocaleToCharset(1049, name), 204);
    EXPECT_EQ(LocaleToCharset(0x0408, name), 161);
    EXPECT_EQ(LocaleToCharset(0x0425, name), 186);
    EXPECT_EQ(LocaleToCharset(0x041F, name), 162);
    // An id with no charset throws Error instead of returning a default.
    try {
        LocaleToCharset(1041, name);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Cannot convert lang1041 Locale to Charset");
    }
    EXPECT_FALSE(CharsetOfLocale(4122));
    // The LCID has the same value as the language id here, 0x0419 being 1049.
    EXPECT_EQ(LcidFromLangId(0x0419), 1049u);
}

}  // namespace
}  // namespace quill

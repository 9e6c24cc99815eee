// The embedded code page tables agree with the system's conversions for every UTF-16 unit, and
// the locale services answer as the program expects.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/support/error.h"
#include "core/text/code_pages.h"
#include "core/text/rtf.h"
#include "text/locale_utils_win.h"

namespace quill {
namespace {

// For each embedded code page row, every byte's decoding is checked against the system, then every
// UTF-16 unit is checked to be marked in the encoding table exactly when it round-trips through
// the system, and with the same byte.
TEST(CodePages, EmbeddedTablesMatchTheSystemForEveryUnit) {
    for (int row = 0; row < int(kCodePageCount); ++row) {
        const UINT cp = kCodePageCharsets[row].codePage;
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            wchar_t unit = 0;
            // Each byte must decode to exactly one unit, so a code page where a byte decodes to
            // other than one unit fails here.
            ASSERT_EQ(MultiByteToWideChar(cp, 0, &byte, 1, &unit, 1), 1);
            ASSERT_EQ(char16_t(unit), DecodeByte(row, std::uint8_t(b))) << cp << " byte " << b;
        }
        int held = 0;
        for (unsigned u = 0; u < 0x10000; ++u) {
            const wchar_t unit = wchar_t(u);
            char byte = 0;
            wchar_t back = 0;
            // A unit is held only when it encodes to one byte and that byte decodes back to the
            // same unit; a replacement or look-alike byte fails the back == unit check.
            const bool roundTrips =
                WideCharToMultiByte(cp, 0, &unit, 1, &byte, 1, nullptr, nullptr) == 1 &&
                MultiByteToWideChar(cp, 0, &byte, 1, &back, 1) == 1 && back == unit;
            const auto& block = EncodingBlockOf(char16_t(u));
            // The block for the unit's high byte keeps one bit mask per low byte, with bit `row`
            // set when that code page holds the unit.
            const bool embedded = (block.mask[u & 0xFF] >> row) & 1;
            ASSERT_EQ(embedded, roundTrips) << cp << " unit " << u;
            if (embedded) {
                ASSERT_EQ(block.bytes[u & 0xFF][row], std::uint8_t(byte)) << cp << " unit " << u;
                ++held;
            }
        }
        // Distinct held units encode to distinct bytes, so 256 means every byte's decoded unit
        // encodes back to that byte.
        EXPECT_EQ(held, 256) << cp;
    }
}

TEST(LocaleWin, CodePagesAndCharsets) {
    EXPECT_EQ(LocaleToCodePage(1049), 1251u);
    EXPECT_EQ(LocaleToCodePage(1033), 1252u);
    // 0x8408 & 0x3FF leaves 0x008, which is the language asked about.
    EXPECT_EQ(LocaleToCodePage(0x8408), 1253u);  // above 0x8000: by the primary language
    EXPECT_EQ(LocaleToCharset(1049), 204);
    // Two different locales give the same charset, because the charset follows the language.
    EXPECT_EQ(LocaleToCharset(3098), 204);
    // 1041 has no charset, so the call must throw; FAIL() catches a return instead.
    try {
        LocaleToCharset(1041);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot convert " + GetLanguageName(1041) + " Locale to Charset");
    }
    EXPECT_FALSE(GetLanguageName(1049).empty());
}

TEST(LocaleWin, WideToAnsiForLocale) {
    std::string ansi;
    // The Cyrillic letters have no byte in code page 1252, so the default character is used and
    // false comes back.
    EXPECT_FALSE(WideToAnsiForLocale(1033, L"\u041F\u0440\u0438", ansi));
    EXPECT_TRUE(WideToAnsiForLocale(1049, L"\u041F\u0440\u0438", ansi));
    EXPECT_EQ(ansi, "\xCF\xF0\xE8");
    // Empty input returns true before the code page is looked up and leaves ansi cleared.
    EXPECT_TRUE(WideToAnsiForLocale(1049, L"", ansi));
    EXPECT_EQ(ansi, "");
}

TEST(LocaleWin, RtfWithWindowsTypes) {
    // The high bit marks the colour as a system colour, so ColorToRgb resolves it through
    // GetSysColor; 0x00123456 has no high bit and passes unchanged.
    RtfFormat format{L"Arial", true, false, 10, 0x80000000 | COLOR_WINDOWTEXT};
    const COLORREF text = GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_EQ(ColorToRgb(format.color), text);
    EXPECT_EQ(ColorToRgb(0x00123456), 0x00123456u);
    // The Windows wrappers must give exactly the core builders' output once the face name is
    // narrowed and the colour resolved.
    EXPECT_EQ(BuildRtfW(format, L"\u0416a"),
              quill::BuildRtfW({"Arial", true, false, 10, text}, u"\u0416a"));
    EXPECT_EQ(BuildRtf(format, "a", 204), quill::BuildRtf({"Arial", true, false, 10, text}, "a", 204));
}

}  // namespace
}  // namespace quill

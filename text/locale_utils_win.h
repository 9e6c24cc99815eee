// What the program asks Windows about locales, and the RTF builders with Windows types, for the
// rich edit panes and the clipboard.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quill {

// The system's display name of a language.
std::string GetLanguageName(LANGID langId);

// The locale's ANSI code page; a locale above 0x8000 is asked by its primary language.
// Throws quill::Error "Cannot convert <reason> Locale to Codepage".
UINT LocaleToCodePage(LCID lcid);

// The GDI character set of the locale's language; an unknown language throws quill::Error
// "Cannot convert <language name> Locale to Charset".
BYTE LocaleToCharset(LCID lcid);

// The text in the locale's ANSI code page; true when no character became the default one.
bool WideToAnsiForLocale(LCID lcid, std::wstring_view text, std::string& ansi);

// A COLORREF, or a system colour (0x80000000 | COLOR_xxx) resolved to its RGB value.
COLORREF ColorToRgb(DWORD color);

// RTF documents in the font of a pane: `size` in points, `color` as ColorToRgb takes it.
struct RtfFormat {
    std::wstring fontName;
    bool bold = false;
    bool italic = false;
    int size = 10;
    DWORD color = 0;
};
std::string BuildRtf(const RtfFormat& format, std::string_view ansiText, BYTE charset);
std::string BuildRtfW(const RtfFormat& format, std::wstring_view text);

}  // namespace quill

// Locale services from the system; the RTF itself comes from the portable core.
#include "text/locale_utils_win.h"

#include <cwchar>
#include <vector>

#include "win/os_error.h"
#include "win/text.h"
#include "core/config/ini_file.h"
#include "core/support/error.h"
#include "core/text/locale.h"
#include "core/text/rtf.h"

namespace quill {
namespace {

// The system's text without its closing full stop, for the middle of our own sentence.
std::string ErrorTextInSentence(DWORD code) {
    // An empty system text is replaced by a generic one carrying the number, so the sentence
    // always has a reason.
    std::wstring text = SystemErrorText(code);
    if (text.empty()) text = L"System error " + std::to_wstring(code);
    while (!text.empty() && text.back() == L'.') text.pop_back();
    return WideToAnsi(text);
}

// Every code page failure ends here, so the message always reads "Cannot convert <reason> Locale
// to Codepage".
[[noreturn]] void CodePageError(const std::string& reason) {
    throw Error("Cannot convert " + reason + " Locale to Codepage");
}

}  // namespace

std::string GetLanguageName(LANGID langId) {
    // The buffer starts zeroed; when the call fails n is 0, so the name is empty, and a count of
    // 100 or more is clamped to 99.
    wchar_t name[100] = {};
    const DWORD n = VerLanguageNameW(langId, name, 100);
    // Some systems count the terminating zero in the returned length.
    return WideToAnsi(std::wstring_view(name, wcsnlen(name, n < 100 ? n : 99)));
}

UINT LocaleToCodePage(LCID lcid) {
    // Only the low 10 bits are kept; for example 0x8408 becomes 0x008.
    if (lcid > 0x8000) lcid &= 0x3FF;
    // With no buffer the call returns the size needed, terminator included; zero means it failed.
    const int size = GetLocaleInfoW(lcid, LOCALE_IDEFAULTANSICODEPAGE, nullptr, 0);
    if (size == 0) CodePageError(ErrorTextInSentence(GetLastError()));
    std::vector<wchar_t> text(size);
    if (GetLocaleInfoW(lcid, LOCALE_IDEFAULTANSICODEPAGE, text.data(), size) == 0) {
        const DWORD error = GetLastError();
        // An invalid parameter names the language in the message; any other error gives the
        // system's text.
        CodePageError(error == ERROR_INVALID_PARAMETER ? GetLanguageName(LANGIDFROMLCID(lcid))
                                                       : ErrorTextInSentence(error));
    }
    // The code page comes back as decimal text; it must parse and lie in 0..0xFFFF, otherwise the
    // text itself is quoted in the error.
    const auto value = ParseInt32(WideToUtf8(text.data()));
    if (!value || *value < 0 || *value > 0xFFFF)
        CodePageError("'" + WideToAnsi(text.data()) + "' is not a valid integer value");
    return static_cast<UINT>(*value);
}

BYTE LocaleToCharset(LCID lcid) {
    // The portable mapping decides the charset; it gets the system's language names for its error
    // message.
    return quill::LocaleToCharset(lcid, [](std::uint16_t langId) {
        return GetLanguageName(langId);
    });
}

bool WideToAnsiForLocale(LCID lcid, std::wstring_view text, std::string& ansi) {
    ansi.clear();
    // Empty text returns true before LocaleToCodePage, so even an unknown locale does not throw
    // for it.
    if (text.empty()) return true;
    const UINT codePage = LocaleToCodePage(lcid);
    ansi.assign(text.size(), '\0');
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                      ansi.data(), static_cast<int>(ansi.size()), nullptr,
                                      &usedDefault);
    if (n == 0) throw OsError::Last("WideCharToMultiByte");
    // n is the count of bytes written, and the string is shrunk to it.
    ansi.resize(n);
    // usedDefault is set when any character had no mapping in the code page.
    return !usedDefault;
}

COLORREF ColorToRgb(DWORD color) {
    // With the high bit set, the low byte is the COLOR_ index passed to GetSysColor; any other
    // value is already an RGB COLORREF.
    return (color & 0x80000000u) ? GetSysColor(static_cast<int>(color & 0xFF)) : color;
}

namespace {

// The core font gets the narrowed face name and the colour resolved to RGB.
RtfFont CoreFont(const RtfFormat& format, const std::string& name) {
    return {name, format.bold, format.italic, format.size, ColorToRgb(format.color)};
}

}  // namespace

std::string BuildRtf(const RtfFormat& format, std::string_view ansiText, BYTE charset) {
    const std::string name = WideToAnsi(format.fontName);
    return quill::BuildRtf(CoreFont(format, name), ansiText, charset);
}

std::string BuildRtfW(const RtfFormat& format, std::wstring_view text) {
    const std::string name = WideToAnsi(format.fontName);
    // wchar_t is 16 bits on Windows, so each unit carries over to char16_t unchanged.
    const std::u16string units(text.begin(), text.end());
    return quill::BuildRtfW(CoreFont(format, name), units);
}

}  // namespace quill

// Conversions at the edge between Windows (wchar_t, code pages) and the core (char16_t, bytes).
#pragma once
#include <windows.h>

#include <string>
#include <string_view>

namespace quill {

inline std::wstring ToWide(std::u16string_view s) { return {s.begin(), s.end()}; }
inline std::u16string ToU16(std::wstring_view s) { return {s.begin(), s.end()}; }

// 8-bit text in a code page (the system's ANSI code page by default) to UTF-16 and back.
std::wstring AnsiToWide(std::string_view s, UINT codePage = CP_ACP);
std::string WideToAnsi(std::wstring_view s, UINT codePage = CP_ACP);
inline std::wstring Utf8ToWide(std::string_view s) { return AnsiToWide(s, CP_UTF8); }
inline std::string WideToUtf8(std::wstring_view s) { return WideToAnsi(s, CP_UTF8); }

// Full path of this process's executable, and its folder with a trailing backslash.
std::wstring ModulePath(HMODULE module = nullptr);
std::wstring ModuleDir(HMODULE module = nullptr);

}  // namespace quill

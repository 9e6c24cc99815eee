/*
 * Converts code-page text to UTF-16 and back with the size-then-fill calls, and finds the module's
 * path by growing a buffer until it fits.
 */
#include "text.h"

#include <climits>

namespace quill {

std::wstring AnsiToWide(std::string_view s, UINT codePage) {
    // The API takes int lengths, so longer input gives an empty result, as does empty input.
    if (s.empty() || s.size() > INT_MAX) return {};
    int n = MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    // When conversion fails, n is 0 and the result is empty.
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n) MultiByteToWideChar(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string WideToAnsi(std::wstring_view s, UINT codePage) {
    // The bound is tighter than for AnsiToWide because one wide character may become several
    // bytes.
    if (s.empty() || s.size() > INT_MAX / 4) return {};
    int n = WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n)
        WideCharToMultiByte(codePage, 0, s.data(), static_cast<int>(s.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

std::wstring ModulePath(HMODULE module) {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(module, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A count equal to the buffer size means the path was cut short, so the buffer doubles,
        // for example from 260 to 520, and the call is retried.
        if (n < buf.size()) {
            buf.resize(n);
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

std::wstring ModuleDir(HMODULE module) {
    std::wstring path = ModulePath(module);
    size_t slash = path.find_last_of(L"\\/");
    // The separator is kept: "C:\a\b.exe" gives "C:\a\".
    return slash == std::wstring::npos ? std::wstring{} : path.substr(0, slash + 1);
}

}  // namespace quill

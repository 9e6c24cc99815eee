/*
 * Turns a failed system call into an OsError. Last reads GetLastError and asks the system for that
 * code's text. The message is "System Error.  Code: N." followed by that text, and the call's name
 * is used only when the system gives no text.
 */
#include "os_error.h"

#include "text.h"

namespace quill {

namespace {
std::string SystemMessage(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text = n ? std::wstring(buf, n) : std::wstring{};
    if (buf) LocalFree(buf);
    // Trailing CR, LF and spaces are trimmed, so the message does not end in the system's line
    // break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return WideToUtf8(text);
}
}  // namespace

OsError::OsError(DWORD code, const std::string& what) : Error(what), code_(code) {}

OsError OsError::Last(const char* call) {
    DWORD code = GetLastError();
    std::string text = SystemMessage(code);
    std::string msg = "System Error.  Code: " + std::to_string(code) + ".\r\n";
    msg += text.empty() ? std::string(call) : text;
    return OsError(code, msg);
}

}  // namespace quill

/*
 * Builds OsError values from system error codes, with the system's message text appended to a
 * message that names the failing call.
 */
#include "os_error.h"

#include "handle.h"
#include "text.h"

namespace quill {

std::wstring SystemErrorText(DWORD code) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate buf with LocalAlloc; owner frees it
    // on return, and a null buf (nothing found) is ignored.
    LocalMemory owner(buf);
    std::wstring text = n ? std::wstring(buf, n) : std::wstring{};
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

OsError::OsError(DWORD code, const std::string& what, std::string call)
    : Error(what), code_(code), call_(std::move(call)) {}

OsError OsError::Last(const char* call) {
    // Read before anything else, so no later call overwrites the code.
    DWORD code = GetLastError();
    std::string text = WideToUtf8(SystemErrorText(code));
    // The call's name leads, so the box and the log say where it failed.
    std::string msg = std::string(call) + " failed.  System Error.  Code: " +
                      std::to_string(code) + ".";
    if (!text.empty()) msg += "\r\n" + text;
    return OsError(code, msg, call);
}

}  // namespace quill

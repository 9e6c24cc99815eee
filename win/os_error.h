// An error raised from a failed system call, carrying the system's error code, its text and the
// name of the call that failed.
#pragma once
#include <windows.h>

#include <string>

#include "core/support/error.h"

namespace quill {

class OsError : public Error {
public:
    // what: the whole message, the call's name already in it where there is one.
    OsError(DWORD code, const std::string& what, std::string call = {});
    // Builds the error from GetLastError(): the call's name, the code and the system's text.
    static OsError Last(const char* call);
    DWORD code() const noexcept { return code_; }
    // The failing call's name ("CreateWindowEx"); empty when not known.
    const std::string& call() const noexcept { return call_; }
    const char* className() const noexcept override { return "EOSError"; }

private:
    DWORD code_;
    std::string call_;
};

// The system's text for an error code with its closing line break removed; empty when the
// system has none.
std::wstring SystemErrorText(DWORD code);

}  // namespace quill

// An error raised from a failed system call, carrying the system's error code and text.
#pragma once
#include <windows.h>

#include <string>

#include "core/support/error.h"

namespace quill {

class OsError : public Error {
public:
    OsError(DWORD code, const std::string& what);
    // Builds the error from GetLastError(), prefixed with the failing call's name.
    static OsError Last(const char* call);
    DWORD code() const noexcept { return code_; }
    const char* className() const noexcept override { return "EOSError"; }

private:
    DWORD code_;
};

}  // namespace quill

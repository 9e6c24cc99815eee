// Reporting of unhandled errors: through the optional crash-report library ErrorHandler.dll in
// the program folder when it is there and the program has a support address, else a message box.
#pragma once
#include <windows.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "application.h"
#include "version_info.h"

namespace quill {

// What a report says about an error; the message and call stack are UTF-8 (as the program's
// error messages are), the class name ASCII.
struct ErrorDetails {
    std::uintptr_t codeAddress = 0;  // C++ exceptions do not record where they were raised
    std::string className;           // "Exception" when the type is unknown
    std::string message;
    std::string callStack;           // empty: no error type of ours carries one
};

ErrorDetails DescribeException(std::exception_ptr e);

// Reports with a fresh read of the version resource; the box (if any) is owned by owner.
void ReportException(HWND owner, std::exception_ptr e);
void ReportError(HWND owner, const ErrorDetails& details, const VersionInfo& info);

// The application-wide handler for SetApplicationExceptionHandler: reports to mainWindow() and
// drops errors raised while a report is already being made (for example from a window procedure
// run by the message box's own loop).
ExceptionHandler MakeApplicationExceptionHandler(std::function<HWND()> mainWindow);

}  // namespace quill

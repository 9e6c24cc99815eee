/*
 * Turns an exception into ErrorDetails and shows it, either through the ProcessException2 entry of
 * ErrorHandler.dll beside the program or in a message box. DescribeException classifies the error
 * by rethrowing it, and ReportError chooses how to show it. MakeApplicationExceptionHandler wraps
 * both in a handler whose shared reporting flag lets only one report be on screen at a time.
 */
#include "error_report.h"

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <typeinfo>

#include "core/support/error.h"
#include "core/support/scope_exit.h"
#include "handle.h"
#include "text.h"

namespace quill {

namespace {
using ProcessException2Fn = void(WINAPI*)(HWND owner, std::uintptr_t codeAddress,
                                          const char* className, const char* message,
                                          const char* callStack, const char* productName,
                                          const char* errorLink);

std::string TypeName(const std::type_info& type) {
    int status = 0;
    // Uses the Itanium C++ ABI demangler; on failure name is null and the raw type_info name is
    // kept.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : type.name();
    std::free(name);
    return out;
}

std::atomic<bool> reporting{false};
}  // namespace

ErrorDetails DescribeException(std::exception_ptr e) {
    ErrorDetails details;
    details.className = "Exception";
    try {
        // Rethrowing is how the type behind an exception_ptr is learnt. Error is tried first so
        // its own className is used, other standard exceptions get their demangled type, and
        // anything else keeps "Exception".
        std::rethrow_exception(e);
    } catch (const Error& error) {
        details.className = error.className();
        details.message = error.what();
    } catch (const std::exception& error) {
        details.className = TypeName(typeid(error));
        details.message = error.what();
    } catch (...) {
        details.message = "Unknown error";
    }
    return details;
}

void ReportException(HWND owner, std::exception_ptr e) {
    ReportError(owner, DescribeException(e), ReadVersionInfo());
}

void ReportError(HWND owner, const ErrorDetails& details, const VersionInfo& info) {
    // By full path only: a library of this name elsewhere on the search path must never run.
    std::wstring libraryPath = ModuleDir() + L"ErrorHandler.dll";
    // With a full path, LOAD_WITH_ALTERED_SEARCH_PATH also loads the library's dependencies from
    // its folder; the ModuleHandle frees the library when ReportError returns.
    ModuleHandle library(
        LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    ProcessException2Fn process = nullptr;
    if (library)
        process = reinterpret_cast<ProcessException2Fn>(
            reinterpret_cast<void*>(GetProcAddress(library.get(), "ProcessException2")));
    std::string errorLink = WideToAnsi(BuildMailtoLink(info, true));

    // Without the entry point or a support link, the report falls through to the message box.
    if (process && !errorLink.empty()) {
        std::string productName = WideToAnsi(info.productName);
        try {
            // The library takes 8-bit text in the system code page; our messages are UTF-8.
            std::string message = WideToAnsi(Utf8ToWide(details.message));
            std::string callStack = WideToAnsi(Utf8ToWide(details.callStack));
            process(owner, details.codeAddress, details.className.c_str(), message.c_str(),
                    callStack.c_str(), productName.c_str(), errorLink.c_str());
        } catch (...) {
            // Nothing may escape a report; the library is freed by its owner all the same.
        }
        return;
    }

    std::wstring text = Utf8ToWide(details.message);
    if (!details.callStack.empty())
        text += L"\r\n\r\nCallStack: \r\n" + Utf8ToWide(details.callStack);
    MessageBoxW(owner, text.c_str(), info.productName.c_str(), MB_ICONERROR | MB_OK);
}

ExceptionHandler MakeApplicationExceptionHandler(std::function<HWND()> mainWindow) {
    return [mainWindow = std::move(mainWindow)](std::exception_ptr e) {
        // exchange returns the old value, so an error raised during a report sees true; ScopeExit
        // clears the flag even if the report throws.
        if (reporting.exchange(true)) return;  // a report is already on screen: drop this one
        ScopeExit clear([] { reporting = false; });
        ReportException(mainWindow ? mainWindow() : nullptr, e);
    };
}

}  // namespace quill

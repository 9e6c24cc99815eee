#include "application.h"

#include <windows.h>

#include <string>
#include <utility>

namespace quill {

namespace {
ExceptionHandler& Handler() {
    static ExceptionHandler handler;
    return handler;
}

// Used before the main window installs its handler (and after it is gone).
void DefaultReport(std::exception_ptr e) {
    std::string text = "Unknown error";
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        text = ex.what();
    } catch (...) {
    }
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
    MessageBoxW(nullptr, wide.c_str(), L"Quillon", MB_OK | MB_ICONERROR);
}
}  // namespace

void SetApplicationExceptionHandler(ExceptionHandler handler) { Handler() = std::move(handler); }

void HandleCurrentException() noexcept {
    try {
        auto e = std::current_exception();
        if (!e) return;
        if (Handler())
            Handler()(e);
        else
            DefaultReport(e);
    } catch (...) {
        // A failing report must not take the program down.
    }
}

}  // namespace quill

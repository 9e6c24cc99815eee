// Where errors raised inside window procedures, callbacks and threads end up: the application's
// one exception handler (the main window installs it), so no exception crosses into Windows.
#pragma once
#include <exception>
#include <functional>

namespace quill {

using ExceptionHandler = std::function<void(std::exception_ptr)>;

// Replaces the handler; an empty handler restores the default (a plain report box).
void SetApplicationExceptionHandler(ExceptionHandler handler);

// Call from a catch block: hands the current exception to the handler. Never throws.
void HandleCurrentException() noexcept;

// Runs f at an entry from Windows: an exception goes to the handler. False when one did.
template <class F>
bool RunGuarded(F&& f) noexcept {
    try {
        f();
        return true;
    } catch (...) {
        HandleCurrentException();
        return false;
    }
}

}  // namespace quill

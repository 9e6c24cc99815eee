/*
 * Routes a hidden window's messages to a C++ object. AllocateMethodWindow subclasses a STATIC
 * window with HelperWndProc and stores a dispatcher function and the target in two window
 * properties. HelperWndProc reads both back on each message, and HandleComponent ties such a
 * window to its own lifetime.
 */
#include "method_window.h"

#include <string>

#include "application.h"
#include "os_error.h"
#include "subclass.h"

namespace quill {

namespace {
constexpr wchar_t kCodeProp[] = L"CodeAddressKx";
constexpr wchar_t kDataProp[] = L"DataAddressKx";

using Dispatcher = void (*)(MessageTarget* target, Message& message);

void DispatchToTarget(MessageTarget* target, Message& message) { target->WndProc(message); }
}  // namespace

HWND CreateHelperWindow(std::wstring_view name, WNDPROC proc) {
    std::wstring text(name);
    HWND window = CreateWindowExW(0, L"STATIC", text.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) throw OsError::Last("CreateWindowEx");
    SubclassWindow(window, proc);
    return window;
}

void DestroyHelperWindow(HWND window) {
    if (!window) return;
    RestoreWindowProc(window);
    RemovePropW(window, L"WndProcKx");
    DestroyWindow(window);
}

HWND AllocateMethodWindow(std::wstring_view name, MessageTarget* target) {
    if (!target) return nullptr;
    HWND window = CreateHelperWindow(name, &HelperWndProc);
    Dispatcher dispatch = &DispatchToTarget;
    SetPropW(window, kCodeProp, reinterpret_cast<HANDLE>(dispatch));
    SetPropW(window, kDataProp, static_cast<HANDLE>(target));
    return window;
}

void DeallocateMethodWindow(HWND window) {
    if (!window) return;
    RemovePropW(window, kCodeProp);
    RemovePropW(window, kDataProp);
    DestroyHelperWindow(window);
}

LRESULT CALLBACK HelperWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    auto dispatch = reinterpret_cast<Dispatcher>(GetPropW(window, kCodeProp));
    auto* target = static_cast<MessageTarget*>(GetPropW(window, kDataProp));
    // Messages that arrive before the properties are set, or after DeallocateMethodWindow removed
    // them, get the STATIC answer.
    if (!dispatch || !target) return CallPreviousWndProc(window, msg, wp, lp);
    // result starts at 0, which is what a handler that sets nothing returns.
    Message message{msg, wp, lp, 0};
    try {
        dispatch(target, message);
    } catch (...) {
        HandleCurrentException();
        return CallPreviousWndProc(window, msg, wp, lp);
    }
    return message.result;
}

HandleComponent::HandleComponent(std::wstring_view name)
    : handle_(AllocateMethodWindow(name, this)) {}

HandleComponent::~HandleComponent() { DeallocateMethodWindow(handle_); }

void HandleComponent::DefaultHandler(Message& message) {
    // handle_'s previous procedure is STATIC's, so messages a component does not take get that
    // class's default answer.
    message.result = CallPreviousWndProc(handle_, message.msg, message.wParam, message.lParam);
}

}  // namespace quill

#include "subclass.h"

namespace quill {

namespace {
constexpr wchar_t kWndProcProp[] = L"WndProcKx";
}

void SubclassWindow(HWND window, WNDPROC proc) {
    if (!proc) return;
    auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (current == proc) return;  // already ours: storing it as "previous" would loop forever
    auto previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    SetPropW(window, kWndProcProp, reinterpret_cast<HANDLE>(previous));
}

void RestoreWindowProc(HWND window) {
    if (HANDLE previous = GetPropW(window, kWndProcProp))
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
}

LRESULT CallPreviousWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kWndProcProp));
    return previous ? CallWindowProcW(previous, window, msg, wp, lp) : 0;
}

}  // namespace quill

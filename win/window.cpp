/*
 * Binds each Window object to its HWND by passing the object as the creation parameter and storing
 * it in GWLP_USERDATA at WM_NCCREATE. StaticProc reads it back for every message, calls
 * HandleMessage through RunGuarded, and unbinds at WM_NCDESTROY before calling OnDestroyed.
 * Destroy unbinds before destroying the window.
 */
#include "window.h"

#include "application.h"
#include "os_error.h"

namespace quill {

Window::~Window() { Destroy(); }

void Window::Destroy() noexcept {
    if (hwnd_) {
        // Detach first: the object is going away, so later messages must not reach it.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        HWND h = hwnd_;
        // Because the user data is cleared first, the messages sent during DestroyWindow go to
        // DefWindowProcW, and OnDestroyed is not called for this object.
        hwnd_ = nullptr;
        DestroyWindow(h);
    }
}

void Window::RegisterClass(const wchar_t* className, UINT style, HICON icon, HBRUSH background,
                           HCURSOR cursor) {
    WNDCLASSEXW wc{};
    HINSTANCE inst = GetModuleHandleW(nullptr);
    // A class already registered under this name is left as it is, so the other arguments of a
    // later call have no effect.
    if (GetClassInfoExW(inst, className, &wc)) return;
    // GetClassInfoExW may have written into wc, so it is cleared again.
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = &Window::StaticProc;
    wc.hInstance = inst;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hCursor = cursor ? cursor : LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc)) throw OsError::Last("RegisterClassEx");
}

HWND Window::Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu) {
    HWND h = CreateWindowExW(exStyle, className, title, style, x, y, width, height, parent, menu,
                             GetModuleHandleW(nullptr), this);
    if (!h) throw OsError::Last("CreateWindowEx");
    return h;
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) { return DefaultProc(msg, wp, lp); }

LRESULT Window::DefaultProc(UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK Window::StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    auto* self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        if (self) {
            self->hwnd_ = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
    }
    // Messages with no bound object, such as those before WM_NCCREATE or after Destroy, get
    // default processing.
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    LRESULT result = 0;
    // When the handler throws, the message gets default processing instead.
    if (!RunGuarded([&] { result = self->HandleMessage(msg, wp, lp); }))
        result = DefWindowProcW(hwnd, msg, wp, lp);
    // The binding is cleared before OnDestroyed, so OnDestroyed may delete the object without
    // later messages reaching it.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->hwnd_ = nullptr;
        RunGuarded([self] { self->OnDestroyed(); });
    }
    return result;
}

}  // namespace quill

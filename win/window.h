// Base of every window class: binds the C++ object to its HWND for the window's lifetime and
// turns exceptions from the message handler into reports instead of letting them reach Windows.
#pragma once
#include <windows.h>

namespace quill {

class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    virtual ~Window();

    HWND hwnd() const noexcept { return hwnd_; }

    // Registers a window class whose procedure dispatches to Window objects (once per name).
    static void RegisterClass(const wchar_t* className, UINT style = 0, HICON icon = nullptr,
                              HBRUSH background = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                              HCURSOR cursor = nullptr);

protected:
    // Creates the window; throws quill::OsError on failure.
    HWND Create(DWORD exStyle, const wchar_t* className, const wchar_t* title, DWORD style,
                int x, int y, int width, int height, HWND parent = nullptr, HMENU menu = nullptr);

    // One switch per derived class; unhandled messages go to DefaultProc.
    virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT DefaultProc(UINT msg, WPARAM wp, LPARAM lp) noexcept;
    // Called after WM_NCDESTROY; the handle is gone.
    virtual void OnDestroyed() {}
    // Unbinds the window from this object and destroys it. A derived destructor calls it
    // before its members go, so no message reaches a half-destroyed object.
    void Destroy() noexcept;

private:
    static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) noexcept;
    HWND hwnd_ = nullptr;
};

}  // namespace quill

// The floor for start-up time and idle memory: a hidden window, a tray icon and a message loop.
#include <windows.h>
#include <shellapi.h>

namespace {

// The tray icon sends this as its callback message; Proc does not handle it, so DefWindowProcW
// gets it.
constexpr UINT kTrayMessage = WM_APP + 1;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // The icon is removed with the same window and uID 1 that NIM_ADD used, before the window is
    // destroyed.
    if (m == WM_CLOSE) {
        NOTIFYICONDATAW icon{};
        icon.cbSize = sizeof icon;
        icon.hWnd = w;
        icon.uID = 1;
        Shell_NotifyIconW(NIM_DELETE, &icon);
        DestroyWindow(w);
        return 0;
    }
    if (m == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QuillonFloorTray";
    RegisterClassW(&wc);
    // Created without WS_VISIBLE and never shown; it exists only to own the tray icon and receive
    // messages.
    HWND window = CreateWindowW(wc.lpszClassName, L"Quillon floor tray", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, 0, 400, 300, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = kTrayMessage;
    icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    lstrcpyW(icon.szTip, L"Quillon floor");
    Shell_NotifyIconW(NIM_ADD, &icon);
    MSG msg;
    // GetMessageW returns 0 for the WM_QUIT that WM_DESTROY posts and -1 on error; "> 0" ends the
    // loop on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

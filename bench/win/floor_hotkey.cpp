// The floor for a hot key to its request: a hidden window with a registered hot key (Alt and
// the digit given); the hot key reads the selection of the focused edit of the program in front
// (GetGUIThreadInfo, WM_GETTEXT, EM_GETSEL) and posts it on a worker thread with WinInet.
// Arguments: the translation address, the direction code and the digit.
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "bench/win/floor_net.h"

namespace {

constexpr UINT kReply = WM_APP + 1;

HINTERNET g_session;
floor_net::Target g_target;
std::string g_direction;

std::wstring FocusedSelection() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND front = GetForegroundWindow();
    if (!front || !GetGUIThreadInfo(GetWindowThreadProcessId(front, nullptr), &info) ||
        !info.hwndFocus)
        return {};
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(info.hwndFocus, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000,
                             &length))
        return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(info.hwndFocus, WM_GETTEXT, text.size(),
                        reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 1000, &got);
    text.resize(got);
    DWORD start = 0, end = 0;
    SendMessageTimeoutW(info.hwndFocus, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                        reinterpret_cast<LPARAM>(&end), SMTO_ABORTIFHUNG, 1000, nullptr);
    if (end > text.size()) end = static_cast<DWORD>(text.size());
    return start < end ? text.substr(start, end - start) : text;
}

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_HOTKEY: {
        const std::wstring text = FocusedSelection();
        if (!text.empty())
            floor_net::PostAsync(g_session, g_target,
                                 "appid=3&userid=bench&directions=" + g_direction + "&source=" +
                                     floor_net::FormEncode(text),
                                 w, kReply);
        return 0;
    }
    case kReply:
        delete reinterpret_cast<std::string*>(lp);
        return 0;
    case WM_CLOSE:
        DestroyWindow(w);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 4) return 2;
    const std::wstring url = argv[1], direction = argv[2];
    g_target = floor_net::Parse(std::string(url.begin(), url.end()));
    g_direction.assign(direction.begin(), direction.end());
    g_session = InternetOpenA("QuillonFloor", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"QuillonFloorHotKey";
    RegisterClassW(&wc);
    HWND w = CreateWindowW(wc.lpszClassName, L"Quillon floor hot key", WS_OVERLAPPEDWINDOW, 0, 0,
                           100, 100, nullptr, nullptr, instance, nullptr);
    if (!w || !RegisterHotKey(w, 1, MOD_ALT, argv[3][0])) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

/*
 * Window helpers for driving the program from outside: finding its visible top-level windows and
 * menus by process, reading window text, opening the tray menu and picking an item by its access
 * key, and probing or deleting the tray icon through the shell.
 */
#include "tests/e2e/ui.h"

#include <shellapi.h>

#include "tests/e2e/program.h"

namespace e2e {

bool OfProcess(HWND w, DWORD pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    return owner == pid;
}

// "#32768" is the system class of popup menus; the first visible one owned by the process is
// taken.
HWND OpenMenu(DWORD pid) {
    HWND menu = nullptr;
    while ((menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) != nullptr) {
        if (IsWindowVisible(menu) && OfProcess(menu, pid)) return menu;
    }
    return nullptr;
}

HWND WindowOf(DWORD pid, const wchar_t* caption) {
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, nullptr, caption)) != nullptr) {
        if (IsWindowVisible(w) && OfProcess(w, pid)) return w;
    }
    return nullptr;
}

std::wstring Text(HWND h) {
    const auto length = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    // One unit more than the length for the terminator; the string is then cut to the count
    // actually copied.
    std::wstring s(static_cast<std::size_t>(length) + 1, L'\0');
    s.resize(static_cast<std::size_t>(
        SendMessageW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()))));
    return s;
}

bool Topmost(HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

HWND OpenTrayMenu(HWND main, DWORD pid) {
    // A right-button-up on the tray icon opens its menu; null comes back if no menu shows within
    // WaitFor's default time.
    PostMessageW(main, kTrayMessage, kTrayIcon, WM_RBUTTONUP);
    HWND menu = nullptr;
    WaitFor([&] { return (menu = OpenMenu(pid)) != nullptr; });
    return menu;
}

bool ChooseFromTrayMenu(HWND main, DWORD pid, wchar_t accessKey) {
    HWND menu = OpenTrayMenu(main, pid);
    if (!menu) return false;
    // A key that reaches the menu window before its loop runs is lost: a sent message returns
    // once the program reads its messages again (inside that loop); press again until the menu
    // closes all the same.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(menu, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
    for (int i = 0; i < 10; ++i) {
        PostMessageW(menu, WM_CHAR, accessKey, 1);
        if (WaitFor([&] { return OpenMenu(pid) == nullptr; }, 1s)) return true;
    }
    return false;
}

namespace {
NOTIFYICONDATAA IconOf(HWND main) {
    NOTIFYICONDATAA data{};
    // The V1 size with window and icon id identifies the icon; nothing else is set.
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = main;
    data.uID = kTrayIcon;
    return data;
}
}  // namespace

bool TrayIconThere(HWND main) {
    NOTIFYICONDATAA probe = IconOf(main);
    // NIM_MODIFY with no flags changes nothing and succeeds only while the icon exists, so it
    // serves as a probe.
    return Shell_NotifyIconA(NIM_MODIFY, &probe) != FALSE;
}

bool DeleteTrayIcon(HWND main) {
    NOTIFYICONDATAA data = IconOf(main);
    return Shell_NotifyIconA(NIM_DELETE, &data) != FALSE;
}

RECT ChildRect(HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    // Converts both corners from screen coordinates to the parent's client coordinates.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

}  // namespace e2e

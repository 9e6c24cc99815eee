// Looking at and driving the program's windows from outside: its popup menus, dialogs and texts.
#pragma once
#include <windows.h>

#include <string>

#include "app/control_ids.h"

namespace e2e {

using namespace quill::ids;

inline constexpr UINT kTrayMessage = WM_USER + 100;

bool OfProcess(HWND w, DWORD pid);
// The visible popup menu of the process, if one is open.
HWND OpenMenu(DWORD pid);
// A visible top-level window of the process with this caption.
HWND WindowOf(DWORD pid, const wchar_t* caption);
// WM_GETTEXT itself: GetWindowText does not ask a window of another process.
std::wstring Text(HWND h);
bool Topmost(HWND w);
// Opens the tray menu as a right click on the icon does and waits for it; null if it never came.
HWND OpenTrayMenu(HWND main, DWORD pid);
// Right-click on the tray icon, then the item's access key, as a keyboard user would. Returns
// false when the menu did not open or did not close.
bool ChooseFromTrayMenu(HWND main, DWORD pid, wchar_t accessKey);
// Asks the shell about the program's tray icon without changing it: a change of nothing fails
// exactly when there is no such icon.
bool TrayIconThere(HWND main);
// Takes the program's icon away, as a shell that loses it does; false when there was none.
bool DeleteTrayIcon(HWND main);
// The rectangle of a child window in its parent's client coordinates.
RECT ChildRect(HWND child);

}  // namespace e2e

// The tray icon and its menu.
#include "app/main_window/main_window.h"

#include <commctrl.h>
#include <windowsx.h>
#include <richedit.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/main_window/parts.h"
#include "app/main_window/service.h"
#include "app/main_window/translate.h"
#include "app/about_box.h"
#include "app/browser_pane.h"
#include "app/hint_form.h"
#include "app/options_dialog.h"
#include "app/system_locale.h"
#include "core/config/params.h"
#include "core/support/error.h"
#include "core/support/file_io.h"
#include "core/support/scope_exit.h"
#include "core/support/trace.h"
#include "desktop/clipboard.h"
#include "desktop/hook_library.h"
#include "desktop/selection_library.h"
#include "text/rich_edit.h"
#include "win/accessible_name.h"
#include "win/application.h"
#include "win/error_report.h"
#include "win/helpers.h"
#include "win/os_error.h"
#include "win/screen.h"
#include "win/text.h"
#include "win/version_info.h"

namespace quill {

using namespace main_window_parts;

void MainWindow::AddTrayIcon() {
    trayIconData_ = NOTIFYICONDATAA{};
    trayIconData_.cbSize = NOTIFYICONDATAA_V1_SIZE;  // the 88-byte first version
    trayIconData_.hWnd = hwnd();
    trayIconData_.uID = ids::kTrayIcon;
    trayIconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIconData_.uCallbackMessage = WM_TRAYICON;
    // 16 x 16 at 96 DPI, and as much larger as the screen is scaled.
    trayIcon_.reset(static_cast<HICON>(LoadImageW(
        GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, dpi_(16), dpi_(16), LR_DEFAULTCOLOR)));
    trayIconData_.hIcon = trayIcon_.get();
    std::string tip = WideToAnsi(caption_);
    lstrcpynA(trayIconData_.szTip, tip.c_str(), 64);
    trayIconAdded_ = Shell_NotifyIconA(NIM_ADD, &trayIconData_) != FALSE;
    // Started before the taskbar exists (the Startup folder), the add fails: the timer adds it
    // once the shell is there, and again whenever the shell loses it.
    SetTimer(hwnd(), kTrayTimer, kTrayCheckMs, nullptr);
}

void MainWindow::RestoreTrayIcon() {
    if (shutDown_ || !trayIconData_.cbSize) return;
    // A change of nothing fails exactly when the shell has no such icon.
    NOTIFYICONDATAA probe = trayIconData_;
    probe.uFlags = 0;
    if (Shell_NotifyIconA(NIM_MODIFY, &probe)) {
        trayIconAdded_ = true;
        return;
    }
    trayIconAdded_ = Shell_NotifyIconA(NIM_ADD, &trayIconData_) != FALSE;
}

void MainWindow::RemoveTrayIcon() {
    if (hwnd()) KillTimer(hwnd(), kTrayTimer);
    if (!trayIconAdded_) return;
    Shell_NotifyIconA(NIM_DELETE, &trayIconData_);
    trayIconAdded_ = false;
    trayIconData_.hIcon = nullptr;
    trayIcon_.reset();
}

void MainWindow::OnTrayIcon(LPARAM mouseMessage) {
    switch (mouseMessage) {
        case WM_LBUTTONDBLCLK:
            ShowMainWindow(true);
            break;
        case WM_RBUTTONUP:
            PopupTrayMenu();
            break;
        default:
            break;  // single clicks and moves do nothing
    }
}

void MainWindow::PopupTrayMenu() {
    MenuHandle menu(CreatePopupMenu());
    bool visible = IsWindowVisible(hwnd()) != FALSE;
    AppendMenuW(menu.get(), MF_STRING | (visible ? MF_CHECKED : 0), ids::kCmdTrayOpen, L"&Open");
    SetMenuDefaultItem(menu.get(), ids::kCmdTrayOpen, FALSE);
    AppendMenuW(menu.get(), MF_STRING | (optionsForm_ ? MF_CHECKED : 0), ids::kCmdOptions,
                L"Options...");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ids::kCmdTrayHelp, L"&Help");
    AppendMenuW(menu.get(), MF_STRING | (aboutForm_ ? MF_CHECKED : 0), ids::kCmdTrayAbout,
                L"&About");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ids::kCmdTrayUpdate, L"Update...");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ids::kCmdTrayExit, L"&Exit");

    SetForegroundWindow(hwnd());
    POINT pt;
    GetCursorPos(&pt);
    UINT cmd = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd(),
                              nullptr);
    // Lets the menu close when the user clicks elsewhere.
    PostMessageW(hwnd(), WM_NULL, 0, 0);
    switch (cmd) {
        case ids::kCmdTrayOpen:
            ShowMainWindow(!IsWindowVisible(hwnd()));
            break;
        case ids::kCmdTrayHelp:
            OpenHelp();
            break;
        case ids::kCmdOptions:
            actions_.Execute(ids::kCmdOptions);
            break;
        case ids::kCmdTrayAbout:
            AboutClick();
            break;
        case ids::kCmdTrayUpdate:
            UpdateClick();
            break;
        case ids::kCmdTrayExit:
            // Also from inside an open dialog's loop: the dialogs are closed first.
            RequestClose();
            break;
        default:
            break;
    }
}

}  // namespace quill

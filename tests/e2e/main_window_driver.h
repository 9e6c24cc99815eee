// Driving the main window's panes and commands from outside: focus, selections, commands sent
// as the toolbars send them, the context menu chosen from the keyboard, and the clipboard.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "tests/e2e/program.h"
#include "tests/e2e/ui.h"

namespace e2e {

// Settings that keep the startup tip away and the hot keys out of the tests' way.
inline constexpr char kQuietSettings[] = "[Params]\r\nShowHint=0\r\n";

inline HWND FocusOf(HWND main) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info);
    return info.hwndFocus;
}

// Gives the control of the other process the focus, as a click would, but without moving its
// caret or selection.
inline bool FocusByClick(HWND main, HWND control) {
    SetForegroundWindow(main);
    const DWORD self = GetCurrentThreadId(), owner = GetWindowThreadProcessId(main, nullptr);
    AttachThreadInput(self, owner, TRUE);
    SetFocus(control);
    AttachThreadInput(self, owner, FALSE);
    return WaitFor([&] { return FocusOf(main) == control; }, 5s);
}

// A click into the control, for tests of keys and the mouse: borrowing the program's input
// state as FocusByClick does leaves its key states unreliable for a while under Wine.
inline bool FocusByMouse(HWND main, HWND control) {
    SetForegroundWindow(main);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    return WaitFor([&] { return FocusOf(main) == control; }, 5s);
}

inline void SetPaneText(HWND pane, const wchar_t* text) {
    SendMessageW(pane, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

inline std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD from = 0, to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    return {from, to};
}

// A command as a toolbar button sends it.
inline void Command(HWND main, UINT id) {
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, kCommandToolbar)));
}

inline bool ButtonEnabled(HWND main, UINT id, int toolbar = kCommandToolbar) {
    return SendMessageW(GetDlgItem(main, toolbar), TB_ISBUTTONENABLED, id, 0) != 0;
}
inline bool ButtonHidden(HWND main, UINT id, int toolbar = kCommandToolbar) {
    return SendMessageW(GetDlgItem(main, toolbar), TB_ISBUTTONHIDDEN, id, 0) != 0;
}

// Opens the pane's context menu where a right click would and picks the item `downs` arrow
// presses from the top (separators are skipped). Zero downs closes the menu unchosen.
inline bool PickFromContextMenu(HWND main, HWND pane, int downs) {
    RECT r;
    GetWindowRect(pane, &r);
    const DWORD pid = [&] {
        DWORD p = 0;
        GetWindowThreadProcessId(main, &p);
        return p;
    }();
    for (int attempt = 0; attempt < 3; ++attempt) {
        PostMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane),
                     MAKELPARAM(r.left + 10, r.top + 10));
        HWND menu = nullptr;
        if (!WaitFor([&] { return (menu = OpenMenu(pid)) != nullptr; }, 5s)) return false;
        // Keys posted before the menu's own loop runs can be lost: a sent message is answered
        // only once the program reads its messages again, that is, inside that loop.
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(menu, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
        for (int i = 0; i < downs; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
        PostMessageW(menu, WM_KEYDOWN, downs ? VK_RETURN : VK_ESCAPE, 1);
        if (WaitFor([&] { return OpenMenu(pid) == nullptr; }, 3s)) return true;
        // Still open, nothing chosen: close it and start again.
        for (int i = 0; i < 10 && OpenMenu(pid); ++i) {
            if (HWND m = OpenMenu(pid)) PostMessageW(m, WM_KEYDOWN, VK_ESCAPE, 1);
            WaitFor([&] { return OpenMenu(pid) == nullptr; }, 500ms);
        }
    }
    return false;
}

inline bool SetClipboardText(const std::wstring& text) {
    if (!WaitFor([] { return OpenClipboard(nullptr) != FALSE; })) return false;
    EmptyClipboard();
    bool ok = true;
    if (!text.empty()) {
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
        ok = g != nullptr;
        if (g) {
            memcpy(GlobalLock(g), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
            GlobalUnlock(g);
            ok = SetClipboardData(CF_UNICODETEXT, g) != nullptr;
        }
    }
    CloseClipboard();
    return ok;
}

// The clipboard's text, read no further than its block (another program's text need not end).
inline std::wstring ClipboardText() {
    std::wstring text;
    if (!WaitFor([] { return OpenClipboard(nullptr) != FALSE; })) return L"<clipboard busy>";
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            text.assign(p, wcsnlen(p, GlobalSize(h) / sizeof(wchar_t)));
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return text;
}

inline SIZE OuterSize(HWND w) {
    RECT r;
    GetWindowRect(w, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The program still answers its messages.
inline bool Responsive(HWND w) {
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r) != 0;
}

}  // namespace e2e

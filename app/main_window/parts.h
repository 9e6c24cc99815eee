// Design sizes and small helpers that the main window's files share.
#pragma once
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>

#include "win/os_error.h"
#include "core/support/error.h"
#include "core/support/file_io.h"

namespace quill::main_window_parts {


// Design sizes (pixels at 96 DPI).
inline constexpr int kClientWidth = 554;
inline constexpr int kClientHeight = 427;  // the panes; the two page strips come on top of it
inline constexpr int kBannerWidth = 468, kBannerHeight = 60;
inline constexpr int kBannerStrip = kBannerHeight + 2;
inline constexpr int kToolbarPanelHeight = 28;
inline constexpr int kPinToolbarWidth = 28;
inline constexpr int kTopPanelHeight = 160;
inline constexpr int kSplitterHeight = 31;
inline constexpr int kPaneMinHeight = 30;
inline constexpr int kClientInset = 2;  // room for the raised bevel
inline constexpr int kFramePen = 2;
inline constexpr int kButtonSize = 23;
inline constexpr int kComboLeft = 92, kComboWidth = 170;
inline constexpr int kTranslateWidth = 88;
inline constexpr int kCompactWidth = 390;
inline constexpr int kCompactBarHeight = 27;
inline constexpr int kCompactTranslateWidth = 68;
inline constexpr int kCompactToolbarWidth = 53;
inline constexpr int kCompactMinHeight = 70;   // the window's, in compact mode
inline constexpr int kCompactMaxHeight = 2000;  // a saved height beyond this is taken as damaged
inline constexpr int kParkedLeft = -1000;      // where the page panes wait in compact mode
inline constexpr int kMaxInputLength = 500;
inline constexpr COLORREF kFocusColor = RGB(58, 128, 243);
inline constexpr int kToolbarImages = 53;
inline constexpr int kImageOnTop = 47, kImageNotOnTop = 46;
// The tray icon is looked after this often: added again when the shell has lost it.
inline constexpr UINT_PTR kTrayTimer = 1;
inline constexpr UINT kTrayCheckMs = 3000;
// While the program ends, the dialogs and menus still open are closed again this often.
inline constexpr UINT_PTR kCloseTimer = 2;
inline constexpr UINT kCloseCheckMs = 50;

inline constexpr wchar_t kServerListEmpty[] =
    L"Server list empty. Download latest version of program and and install.";

// Rounds halves to the even neighbour, as the pane-ratio rule asks.
inline int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

inline HWND CreateChild(const wchar_t* cls, const wchar_t* text, DWORD style, HWND parent, int id,
                 DWORD exStyle = 0) {
    HWND h = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    if (!h) throw OsError::Last("CreateWindowEx");
    return h;
}

inline bool IsChildOf(HWND child, HWND parent) {
    return child && (child == parent || IsChild(parent, child));
}

inline int TextWidth(HWND control, HFONT font, const wchar_t* text) {
    ScopedDC dc(control);
    ScopedSelect select(dc.get(), font);
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text, lstrlenW(text), &size);
    return size.cx;
}

struct FontChange {
    HFONT from, to;
};

inline BOOL CALLBACK ChangeFont(HWND child, LPARAM lp) {
    auto* c = reinterpret_cast<FontChange*>(lp);
    if (reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)) == c->from)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(c->to), TRUE);
    return TRUE;
}

// A list file that is there but cannot be read (a folder of that name, no access): the lists
// read it as empty, and the user is told, once.
inline std::exception_ptr UnreadableFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return nullptr;
    if (std::filesystem::is_regular_file(file, ec)) {
        if (FILE* f = _wfopen(file.c_str(), L"rb")) {
            std::fclose(f);
            return nullptr;
        }
    }
    return std::make_exception_ptr(Error("Cannot read file " + PathText(file) +
                                         "; the program starts without it."));
}

inline bool IsButton(HWND w) {
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    return lstrcmpiW(cls, L"Button") == 0;
}

}  // namespace quill::main_window_parts

#include "win/dialog.h"

namespace quill {

std::vector<WORD> DialogTemplate(const wchar_t* caption, DWORD exStyle) {
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD));
    auto* dt = reinterpret_cast<DLGTEMPLATE*>(t.data());
    dt->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dt->dwExtendedStyle = exStyle;
    dt->cx = 200;  // replaced when the controls are placed
    dt->cy = 100;
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    for (const wchar_t* c = caption; *c; ++c) t.push_back(static_cast<WORD>(*c));
    t.push_back(0);
    return t;
}

HWND AddDialogControl(HWND dialog, const Dpi& dpi, const wchar_t* cls, const wchar_t* text,
                      DWORD style, int x, int y, int width, int height, int id, HFONT font) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, dpi(x), dpi(y),
                             dpi(width), dpi(height), dialog,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    if (c && font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return c;
}

}  // namespace quill

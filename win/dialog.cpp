/*
 * Builds in-memory dialog templates and binds Dialog objects to their windows. The object pointer
 * arrives as the creation parameter and is stored in DWLP_USER at WM_INITDIALOG. Proc then routes
 * every message to HandleMessage until WM_NCDESTROY or Destroy clears it.
 */
#include "win/dialog.h"

#include "win/os_error.h"

namespace quill {

std::vector<WORD> DialogTemplate(const wchar_t* caption, DWORD exStyle) {
    // The vector is zero-filled, so cdit, x and y start at 0: no controls, placed at the origin.
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD));
    auto* dt = reinterpret_cast<DLGTEMPLATE*>(t.data());
    dt->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    dt->dwExtendedStyle = exStyle;
    dt->cx = 200;  // replaced when the controls are placed
    dt->cy = 100;
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    // The caption is copied one WORD per character, followed by its terminator; caption must not
    // be null.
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

Dialog::~Dialog() { Destroy(); }

void Dialog::Destroy() noexcept {
    if (HWND d = dialog_) {
        // The binding is cleared before DestroyWindow, so messages sent during destruction find no
        // object and get FALSE.
        SetWindowLongPtrW(d, DWLP_USER, 0);
        dialog_ = nullptr;
        DestroyWindow(d);
    }
}

INT_PTR Dialog::RunModal(const std::vector<WORD>& form, HWND owner) {
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                   reinterpret_cast<const DLGTEMPLATE*>(form.data()), owner,
                                   &Dialog::Proc, reinterpret_cast<LPARAM>(this));
}

void Dialog::CreateModeless(const std::vector<WORD>& form, HWND owner) {
    if (!CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                    reinterpret_cast<const DLGTEMPLATE*>(form.data()), owner,
                                    &Dialog::Proc, reinterpret_cast<LPARAM>(this)))
        throw OsError::Last("CreateDialogIndirectParam");
}

INT_PTR CALLBACK Dialog::Proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_INITDIALOG) {
        // Messages sent before WM_INITDIALOG, such as WM_SETFONT, find no object and get FALSE.
        auto* self = reinterpret_cast<Dialog*>(lp);
        SetWindowLongPtrW(dialog, DWLP_USER, lp);
        if (self) self->dialog_ = dialog;
    }
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (!self) return FALSE;
    INT_PTR result = FALSE;
    // An exception goes to the application's handler, and the answer stays FALSE.
    RunGuarded([&] { result = self->HandleMessage(msg, wp, lp); });
    // Unbinding comes after HandleMessage so the derived class still sees WM_NCDESTROY.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        self->dialog_ = nullptr;
    }
    return result;
}

}  // namespace quill

// The hot-key recorder: an edit control subclassed so that key presses set its Key and Shift and
// nothing can be typed, pasted or cut into it.
#include "app/hotkey_edit.h"

#include <commctrl.h>

#include "win/application.h"
#include "win/handle.h"
#include "win/helpers.h"
#include "win/os_error.h"
#include "core/shell/sys_params.h"
#include "text/quiet_controls.h"

namespace quill {

namespace {


// Characters a key press produced: they are never typed, and a dialog must not take them as
// access keys either (TranslateMessage queued them before the key reached the control).
void DropPendingCharacters(HWND w) {
    MSG m;
    while (PeekMessageW(&m, w, WM_CHAR, WM_DEADCHAR, PM_REMOVE | PM_NOYIELD)) {}
    while (PeekMessageW(&m, w, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE | PM_NOYIELD)) {}
}

}  // namespace

std::uint8_t CurrentShiftState(LPARAM keyData) {
    std::uint8_t s = 0;
    if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
    if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
    if (GetKeyState(VK_MENU) < 0 || (keyData & (1 << 29))) s |= ssAlt;
    return s;
}

HotKeyEdit::~HotKeyEdit() { Detach(); }

void HotKeyEdit::Create(HWND parent, int id, const RECT& r, DWORD extraStyle) {
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | extraStyle, r.left,
                            r.top, r.right - r.left, r.bottom - r.top, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!edit_) throw OsError::Last("CreateWindowEx");
    Attach(edit_);
    UpdateText();
}

void HotKeyEdit::SetKey(std::uint16_t key) {
    if (key == key_ || !processKey_) return;
    key_ = key;
    UpdateText();
}

void HotKeyEdit::SetShift(std::uint8_t shift) {
    if (shift == shift_ || !processShift_) return;
    shift_ = shift;
    UpdateText();
}

void HotKeyEdit::SetProcessKey(bool on) {
    if (on == processKey_) return;
    processKey_ = on;
    if (!on) key_ = 0;
    UpdateText();
}

void HotKeyEdit::SetProcessShift(bool on) {
    if (on == processShift_) return;
    processShift_ = on;
    if (!on) shift_ = 0;
    UpdateText();
}

bool HotKeyEdit::KeyPressed(std::uint16_t key, std::uint8_t shift) {
    if (!processKey_) key = 0;
    if (!processShift_) shift = 0;
    if (key == key_ && shift == shift_) return false;
    if (processKey_) {
        // A modifier alone is no hot key: wait for the key that goes with it.
        if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) return false;
        if (shift == 0 &&
            (key == VK_BACK || key == VK_ESCAPE || key == VK_SPACE || key == VK_DELETE))
            key = 0;
        key_ = key;
    }
    if (processShift_) shift_ = shift;
    UpdateText();
    if (onChange) onChange();
    return true;
}

void HotKeyEdit::CentreTextVertically() {
    // A multi-line edit writes from its top: move the line to the middle of the box.
    TEXTMETRICW tm{};
    {
        ScopedDC dc(edit_);
        if (!dc) return;
        ScopedSelect select(dc.get(),
                            reinterpret_cast<HGDIOBJ>(SendMessageW(edit_, WM_GETFONT, 0, 0)));
        GetTextMetricsW(dc.get(), &tm);
    }
    RECT r{};
    GetClientRect(edit_, &r);
    const int top = (r.bottom - tm.tmHeight) / 2;
    if (top > 0) r.top = top;
    SendMessageW(edit_, EM_SETRECTNP, 0, reinterpret_cast<LPARAM>(&r));
    InvalidateRect(edit_, nullptr, TRUE);
}

void HotKeyEdit::UpdateText() {
    if (edit_) SetTextQuiet(edit_, ShortcutToText(key_, shift_));
}

LRESULT HotKeyEdit::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    bool handled = false;
    const LRESULT r = Handle(msg, wp, lp, handled);
    return handled ? r : DefaultProc(msg, wp, lp);
}

LRESULT HotKeyEdit::Handle(UINT msg, WPARAM wp, LPARAM lp, bool& handled) {
    handled = true;
    switch (msg) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            DropPendingCharacters(edit_);
            if (KeyPressed(static_cast<std::uint16_t>(wp), CurrentShiftState(lp))) return 0;
            // An unrecorded system key must not reach the default handling either: Alt would
            // enter the window menu and a letter with Alt would beep.
            handled = msg == WM_SYSKEYDOWN;
            return 0;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_SYSCHAR:
        case WM_DEADCHAR:
        case WM_SYSDEADCHAR:
        case WM_IME_CHAR:
        case WM_UNICHAR:
        // Nothing but a key press changes the text: no paste, cut, undo or edit menu.
        case WM_PASTE:
        case WM_CUT:
        case WM_CLEAR:
        case WM_UNDO:
        case EM_UNDO:
        case WM_CONTEXTMENU:
            return 0;
        case WM_HELP:
            return TRUE;  // F1 here is a key to record, not a call for help
        case WM_GETDLGCODE: {
            // Every key is recorded (Esc clears, Enter is a key) except Tab, which moves on.
            const auto* m = reinterpret_cast<const MSG*>(lp);
            if (m && m->message == WM_KEYDOWN && m->wParam == VK_TAB)
                return DLGC_WANTCHARS | DLGC_WANTARROWS;
            return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
        }
        case WM_SETFONT:
        case WM_SIZE: {
            LRESULT r = DefaultProc(msg, wp, lp);
            CentreTextVertically();
            return r;
        }
        case WM_NCDESTROY:
            edit_ = nullptr;
            handled = false;
            return 0;
        default:
            handled = false;
            return 0;
    }
}

}  // namespace quill

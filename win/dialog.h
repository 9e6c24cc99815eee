// Dialogs built in code: an empty in-memory template (the controls and the size come from
// WM_INITDIALOG, scaled to the screen) and a dialog procedure bound to an object of ours.
#pragma once
#include <windows.h>

#include <vector>

#include "win/application.h"
#include "win/dpi.h"

namespace quill {

// A captioned popup dialog with no controls. exStyle adds to the dialog's extended style.
std::vector<WORD> DialogTemplate(const wchar_t* caption, DWORD exStyle = 0);

// A child control of the dialog at a design-size place (x, y, width, height scaled by dpi),
// with its id and font.
HWND AddDialogControl(HWND dialog, const Dpi& dpi, const wchar_t* cls, const wchar_t* text,
                      DWORD style, int x, int y, int width, int height, int id, HFONT font);

// What DialogProcOf needs of T; a class befriends it to keep these private.
struct DialogAccess {
    template <class T>
    static void Attach(T& form, HWND dialog) { form.dialog_ = dialog; }
    template <class T>
    static INT_PTR Handle(T& form, UINT msg, WPARAM wp, LPARAM lp) {
        return form.HandleMessage(msg, wp, lp);
    }
};

// The dialog procedure of T: the T* passed as the creation parameter gets the dialog's handle
// (its member dialog_) and every message (its HandleMessage). No exception leaves it.
template <class T>
INT_PTR CALLBACK DialogProcOf(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    try {
        if (msg == WM_INITDIALOG) {
            SetWindowLongPtrW(dialog, DWLP_USER, lp);
            DialogAccess::Attach(*reinterpret_cast<T*>(lp), dialog);
        }
        if (auto* form = reinterpret_cast<T*>(GetWindowLongPtrW(dialog, DWLP_USER)))
            return DialogAccess::Handle(*form, msg, wp, lp);
    } catch (...) {
        HandleCurrentException();
    }
    return FALSE;
}

}  // namespace quill

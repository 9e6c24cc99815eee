// Dialogs built in code: an empty in-memory template (the controls and the size come from
// WM_INITDIALOG, scaled to the screen) and the base every dialog of ours derives from.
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

// Base of every dialog, as Window is of every window: the object is the dialog's creation
// parameter, bound to it at WM_INITDIALOG and unbound after WM_NCDESTROY; one switch in the
// derived class gets every message from then on, and no exception leaves it.
class Dialog {
public:
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // The dialog while it exists, otherwise null.
    HWND Handle() const noexcept { return dialog_; }

protected:
    Dialog() = default;
    virtual ~Dialog();
    // Unbinds the dialog from this object and destroys it (a modeless one, or a modal one
    // whose loop is gone). A derived destructor calls it before its members go.
    void Destroy() noexcept;

    // Shows the dialog of this template modally over owner; EndDialog's result, or -1 when the
    // dialog could not be created.
    INT_PTR RunModal(const std::vector<WORD>& form, HWND owner);
    // Creates the dialog modeless (hidden unless the template says otherwise); throws OsError.
    void CreateModeless(const std::vector<WORD>& form, HWND owner);

    // The dialog procedure's answer for one message (FALSE: not handled).
    virtual INT_PTR HandleMessage(UINT msg, WPARAM wp, LPARAM lp) = 0;

    HWND dialog_ = nullptr;

private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) noexcept;
};

}  // namespace quill

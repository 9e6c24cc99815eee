// Quiet setters: a window property counts the quiet scopes open on a control.
#include "text/quiet_controls.h"

#include <string>

namespace quill {

namespace {

// The property's value counts the open quiet scopes; with no property the control is not quiet.
constexpr wchar_t kQuietProp[] = L"QuillonQuiet";

// Sends the WM_COMMAND a control would send itself, with its ID and handle; a control without a
// parent gets none.
void NotifyParent(HWND control, UINT code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    const int id = GetDlgCtrlID(control);
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

}  // namespace

bool IsQuiet(HWND control) { return control && GetPropW(control, kQuietProp) != nullptr; }

QuietScope::QuietScope(HWND control) : control_(control) {
    // A missing property reads as 0, so the first scope stores 1 and a nested one 2.
    auto depth = reinterpret_cast<UINT_PTR>(GetPropW(control_, kQuietProp));
    SetPropW(control_, kQuietProp, reinterpret_cast<HANDLE>(depth + 1));
}

QuietScope::~QuietScope() {
    auto depth = reinterpret_cast<UINT_PTR>(GetPropW(control_, kQuietProp));
    // The last scope removes the property, leaving the window as before any scope.
    if (depth > 1)
        SetPropW(control_, kQuietProp, reinterpret_cast<HANDLE>(depth - 1));
    else
        RemovePropW(control_, kQuietProp);
}

void SetEditText(HWND edit, std::wstring_view text) {
    const std::wstring s(text);
    SetWindowTextW(edit, s.c_str());
    // A multi-line edit keeps quiet on WM_SETTEXT; a single-line one has notified already.
    if (GetWindowLongW(edit, GWL_STYLE) & ES_MULTILINE) NotifyParent(edit, EN_CHANGE);
    // The edit is marked modified, as typing would mark it.
    SendMessageW(edit, EM_SETMODIFY, TRUE, 0);
}

void SetTextQuiet(HWND edit, std::wstring_view text) {
    // The scope is open while SetWindowTextW runs, so any EN_CHANGE a single-line edit sends then
    // finds the control quiet.
    QuietScope quiet(edit);
    const std::wstring s(text);
    SetWindowTextW(edit, s.c_str());
}

void SetChecked(HWND checkBox, bool checked) {
    // The previous state decides the notification, so setting the state the box already has raises
    // nothing.
    const bool was = SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    SendMessageW(checkBox, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (was != checked) NotifyParent(checkBox, BN_CLICKED);
}

void SetCheckedQuiet(HWND checkBox, bool checked) {
    QuietScope quiet(checkBox);
    SendMessageW(checkBox, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace quill

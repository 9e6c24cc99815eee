// Setting the text of edits and the state of check boxes from the program without raising the
// change events that a user's edit or click raises.
#pragma once
#include <windows.h>

#include <string_view>

namespace quill {

// True while the program changes the control quietly. A parent that handles WM_COMMAND drops
// the control's notifications while this holds (single-line edits notify even on WM_SETTEXT).
bool IsQuiet(HWND control);

// Marks a control quiet for a scope; scopes nest.
class QuietScope {
public:
    explicit QuietScope(HWND control);
    ~QuietScope();
    QuietScope(const QuietScope&) = delete;
    QuietScope& operator=(const QuietScope&) = delete;

private:
    HWND control_;
};

// Edit text: the normal setter raises EN_CHANGE at the parent (also for multi-line edits, which
// the system leaves silent) and marks the edit modified; the quiet one raises nothing.
void SetEditText(HWND edit, std::wstring_view text);
void SetTextQuiet(HWND edit, std::wstring_view text);

// Check box state: the normal setter notifies the parent with BN_CLICKED when the state changes,
// as a click would; the quiet one never does.
void SetChecked(HWND checkBox, bool checked);
void SetCheckedQuiet(HWND checkBox, bool checked);

}  // namespace quill

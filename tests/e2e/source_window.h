// "Another application" for the hot-key tests: a window of this process whose edit control
// keeps the focus and holds a selection, and keys typed as the keyboard would.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace e2e {

class SourceWindow {
public:
    SourceWindow();
    ~SourceWindow();
    SourceWindow(const SourceWindow&) = delete;
    SourceWindow& operator=(const SourceWindow&) = delete;

    // Puts text in the edit control, selects [from, to) (to -1: the rest), brings the window to
    // the front with the edit focused; false if that did not happen in time.
    bool Select(const std::wstring& text, int from = 0, int to = -1) const;

    HWND window = nullptr;
    HWND edit = nullptr;
};

// Key presses (true) and releases (false) sent as keyboard input, in this order.
void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys);

// The default keyboard hot key, pressed and released.
void PressAlt1();

// Selects the first line of an edit control with a mouse drag while `modifier` is held, as the
// mouse hot key is used; returns once the drag has selected [0, selectedTo) and the button is up.
bool DragSelect(HWND edit, WORD modifier, DWORD selectedTo);

}  // namespace e2e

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

}  // namespace e2e

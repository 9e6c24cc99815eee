/*
 * Gives the hot-key tests a window of their own that behaves like another application, and drives
 * input into it as the keyboard and mouse would. SourceWindow registers its class and creates a
 * top-level window with one multiline edit child. The window procedure passes any focus the window
 * gets on to that child, so Select can put text and a selection there and then wait until the
 * window is in front with the edit focused. SendKeys, PressAlt1, SendMouse and DragSelect all go
 * through SendInput, so their events enter the system input queue rather than any one window.
 */
#include "tests/e2e/source_window.h"

#include <vector>

#include "tests/e2e/program.h"

namespace e2e {

namespace {

constexpr wchar_t kClassName[] = L"E2ESourceWindow";

// The edit control takes the focus back whenever the window gets it.
LRESULT CALLBACK SourceProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_SETFOCUS) {
        // The edit is the window's first child; without a child, the default handling applies.
        if (HWND edit = GetWindow(h, GW_CHILD)) {
            SetFocus(edit);
            return 0;
        }
    }
    return DefWindowProcW(h, m, wp, lp);
}

}  // namespace

SourceWindow::SourceWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = SourceProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // a second registration fails harmlessly
    window = CreateWindowW(kClassName, L"source", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400,
                           200, nullptr, nullptr, wc.hInstance, nullptr);
    edit = CreateWindowW(L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 380, 150, window,
                         nullptr, wc.hInstance, nullptr);
}

SourceWindow::~SourceWindow() { DestroyWindow(window); }

bool SourceWindow::Select(const std::wstring& text, int from, int to) const {
    SetWindowTextW(edit, text.c_str());
    SendMessageW(edit, EM_SETSEL, from, to);
    SetForegroundWindow(window);
    SetFocus(edit);
    // Both conditions are polled because SetForegroundWindow can be refused or take effect late;
    // false means they did not hold in time.
    return WaitFor([&] { return GetForegroundWindow() == window && GetFocus() == edit; });
}

void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> in;
    for (auto [vk, down] : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    // All events go in one SendInput call, so they enter the queue together in the listed order.
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace e2e

namespace e2e {

void PressAlt1() { SendKeys({{VK_MENU, true}, {'1', true}, {'1', false}, {VK_MENU, false}}); }

namespace {
void SendMouse(POINT screen, DWORD flags) {
    INPUT i{};
    i.type = INPUT_MOUSE;
    // Absolute coordinates are scaled to 0..65535 across the screen: on a 1920-wide screen, x =
    // 1919 gives 1919 * 65535 / 1919 = 65535 and x = 0 gives 0.
    i.mi.dx = screen.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1);
    i.mi.dy = screen.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1);
    i.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    SendInput(1, &i, sizeof i);
}
}  // namespace

// Returns whether the selection matched; the button and the modifier are released in either case.
bool DragSelect(HWND edit, WORD modifier, DWORD selectedTo) {
    RECT r;
    GetWindowRect(edit, &r);
    const int y = r.top + 8;
    SendKeys({{modifier, true}});
    // The modifier goes down before the first move and press, so the whole drag is seen with it
    // held.
    SendMouse({r.left + 1, y}, 0);
    SendMouse({r.left + 1, y}, MOUSEEVENTF_LEFTDOWN);
    SendMouse({r.left + 100, y}, 0);
    SendMouse({r.right - 10, y}, 0);
    // The selection is complete before the release, which is when the hot key fires.
    const bool selected = WaitFor([&] {
        DWORD from = 0, to = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                     reinterpret_cast<LPARAM>(&to));
        return from == 0 && to == selectedTo;
    });
    SendMouse({r.right - 10, y}, MOUSEEVENTF_LEFTUP);
    SendKeys({{modifier, false}});
    return selected;
}

}  // namespace e2e

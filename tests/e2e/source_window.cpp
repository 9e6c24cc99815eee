#include "tests/e2e/source_window.h"

#include <vector>

#include "tests/e2e/program.h"

namespace e2e {

namespace {

constexpr wchar_t kClassName[] = L"E2ESourceWindow";

// The edit control takes the focus back whenever the window gets it.
LRESULT CALLBACK SourceProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_SETFOCUS) {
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
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

}  // namespace e2e

// `make run`'s hands on a display nobody watches: finds the running Quillon, chooses a language
// pair, types a sentence, presses Translate and prints the lower pane as UTF-8; a startup tip
// in the way is closed first.
// Usage: quillon_driver.exe "<pair caption>" "<text>"; exit code 0 when a translation came.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/control_ids.h"

namespace {

using namespace quill::ids;

std::wstring Text(HWND h) {
    // WM_GETTEXT itself: GetWindowText does not ask a window of another process.
    const auto length = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    std::wstring s(static_cast<std::size_t>(length) + 1, L'\0');
    s.resize(static_cast<std::size_t>(
        SendMessageW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()))));
    return s;
}

template <class F>
bool WaitFor(F cond, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return cond();
}

void Print(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                        nullptr, nullptr);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

int Fail(const char* what) {
    std::fprintf(stderr, "quillon_driver: %s\n", what);
    return 1;
}

int SelectPair(HWND main, const std::wstring& caption) {
    HWND combo = GetDlgItem(main, kPairList);
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t buf[256]{};
        if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) >= 255) continue;
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
        if (caption != buf) continue;
        SendMessageW(combo, CB_SETCURSEL, i, 0);
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(kPairList, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
        return i;
    }
    return -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return Fail("usage: quillon_driver.exe <pair> <text>");
    const std::wstring pair = argv[1], text = argv[2];

    HWND main = nullptr;
    if (!WaitFor([&] { return (main = FindWindowW(L"TFRM_Main", L"Quillon")) != nullptr; }, 60))
        return Fail("no Quillon window");
    // A first start greets with its tip; read, it is closed as a user would.
    HWND tip = nullptr;
    if (WaitFor([&] { return (tip = FindWindowW(nullptr, L"Quillon tip")) != nullptr; }, 3))
        PostMessageW(tip, WM_CLOSE, 0, 0);
    // Translate is enabled once the server's resource list has come.
    if (!WaitFor([&] { return IsWindowEnabled(GetDlgItem(main, kTranslateButton)) != FALSE; }, 60))
        return Fail("Translate never became available (is the server reachable?)");
    // The language list from the server may still replace the pairs: wait for the one we want.
    if (!WaitFor([&] { return SelectPair(main, pair) >= 0; }, 30))
        return Fail("the language pair is not offered");

    HWND top = GetDlgItem(main, kInputPane), bottom = GetDlgItem(main, kOutputPane);
    SendMessageW(top, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(kTranslateButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, kTranslateButton)));
    std::wstring log;
    if (!WaitFor([&] { return !(log = Text(bottom)).empty(); }, 60)) {
        if (HWND box = FindWindowW(L"#32770", L"Quillon")) {
            HWND label = FindWindowExW(box, nullptr, L"Static", nullptr);
            while (label && Text(label).empty())
                label = FindWindowExW(box, label, L"Static", nullptr);
            if (label) Print(L"Quillon says: " + Text(label) + L"\n");
        }
        return Fail("no translation appeared");
    }
    // Let the window paint the result before anyone takes a picture of it.
    Sleep(500);
    Print(log);
    if (log.back() != L'\n') Print(L"\n");
    return 0;
}

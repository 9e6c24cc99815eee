// The floor for a translation shown: an edit, a button and a rich edit. The button posts the
// edit's text on a worker thread with WinInet; the reply's body goes into the rich edit with
// EM_SETTEXTEX. Arguments: the translation address and the direction code.
#include <windows.h>
#include <richedit.h>
#include <shellapi.h>

#include <string>

#include "bench/win/floor_net.h"

namespace {

// The same control ids as the program's input pane, log pane and Translate button.
constexpr int kInput = 102, kOutput = 103, kButton = 107;
constexpr UINT kReply = WM_APP + 1;

HINTERNET g_session;
floor_net::Target g_target;
std::string g_direction;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
    case WM_COMMAND:
        if (LOWORD(wp) == kButton) {
            HWND input = GetDlgItem(w, kInput);
            std::wstring text(GetWindowTextLengthW(input) + 1, L'\0');
            text.resize(GetWindowTextW(input, text.data(), static_cast<int>(text.size())));
            floor_net::PostAsync(g_session, g_target,
                                 "appid=3&userid=bench&directions=" + g_direction + "&source=" +
                                     floor_net::FormEncode(text),
                                 w, kReply);
            return 0;
        }
        break;
    case kReply: {
        std::string* reply = reinterpret_cast<std::string*>(lp);
        // The body after the reply's first line, UTF-8.
        const std::size_t eol = reply->find("\r\n");
        const char* body = reply->c_str() + (eol == std::string::npos ? 0 : eol + 2);
        SETTEXTEX set{ST_DEFAULT, CP_UTF8};
        SendMessageW(GetDlgItem(w, kOutput), EM_SETTEXTEX, reinterpret_cast<WPARAM>(&set),
                     reinterpret_cast<LPARAM>(body));
        delete reply;
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc < 3) return 2;
    const std::wstring url = argv[1], direction = argv[2];
    g_target = floor_net::Parse(std::string(url.begin(), url.end()));
    g_direction.assign(direction.begin(), direction.end());
    LoadLibraryW(L"Msftedit.dll");
    g_session = InternetOpenA("QuillonFloor", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);

    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = L"QuillonFloorTranslate";
    RegisterClassW(&wc);
    HWND w = CreateWindowW(wc.lpszClassName, L"Quillon floor translate",
                           WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr, nullptr,
                           instance, nullptr);
    CreateWindowW(L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 480, 150, w,
                  reinterpret_cast<HMENU>(kInput), instance, nullptr);
    CreateWindowW(L"Button", L"Translate", WS_CHILD | WS_VISIBLE, 0, 155, 100, 25, w,
                  reinterpret_cast<HMENU>(kButton), instance, nullptr);
    CreateWindowW(MSFTEDIT_CLASS, L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 185,
                  480, 180, w, reinterpret_cast<HMENU>(kOutput), instance, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

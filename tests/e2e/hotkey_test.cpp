// Hot-key translation in the real program: text selected in a window of this process is
// fetched when the keyboard hot key (Alt+1) is pressed there, shown in the upper pane of the
// main window, which comes to the front, and translated.
#include <gtest/gtest.h>

#include <vector>

#include "tests/e2e/program.h"
#include "tests/win_net/server_peer.h"

namespace e2e {
namespace {

using quill::test::ServerPeer;

constexpr int kTopPane = 102, kBottomPane = 103, kTranslate = 107;

std::wstring Text(HWND h) {
    const auto length = SendMessageW(h, WM_GETTEXTLENGTH, 0, 0);
    std::wstring s(static_cast<std::size_t>(length) + 1, L'\0');
    s.resize(static_cast<std::size_t>(
        SendMessageW(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()))));
    return s;
}

// The program against the reference server, which answers a translation with its source.
struct Session {
    explicit Session(const std::string& settings) {
        if (peer.Port() == 0) return;
        const std::string prefix = "/t/e2e-hotkey";
        for (const char* p : {"/list", "/page", "/userid"})
            peer.Call("POST", "/_control/reset?path=" + prefix + p);
        peer.Call("POST", "/_control/reset?path=/translate");
        std::string list;
        for (const char* section : {"ServerList", "Program", "UserID", "Translit", "Languages",
                                    "Translation", "Support", "Ad1", "Ad2", "Ad3", "Logo1", "Logo2",
                                    "Logo3"}) {
            const std::string name = section;
            const std::string path = name == "Translation" ? "/translate"
                                     : name == "UserID"    ? prefix + "/userid"
                                                           : prefix + "/page";
            list += "[" + name + "]\r\nPath=" + peer.Base() + path + "\r\nVersion=0.0\r\n";
        }
        peer.Script(prefix + "/list", "repeat=always", list);
        peer.Script(prefix + "/page", "repeat=always", "page");
        peer.Script(prefix + "/userid", "repeat=always", "type=3;length=0\r\n");
        WriteFile(app.File("Servers.ini"), "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" +
                                               peer.Base() + prefix + "/list\r\nRank=1\r\n");
        WriteFile(app.File("QuillApp.ini"), "[Params]\r\nUserID=\r\n" + settings);
        fs::last_write_time(app.File("QuillApp.ini"),
                            fs::last_write_time(app.File("QuillApp.ini")) - std::chrono::hours(1));
    }
    bool Start() {
        if (!app.StartAndWaitForWindow()) return false;
        main = app.MainWindow();
        return WaitFor([&] { return IsWindowEnabled(GetDlgItem(main, kTranslate)) != FALSE; },
                       20s);
    }
    ServerPeer peer;
    Program app;
    HWND main = nullptr;
};

// A window of another program with an edit control that keeps the focus.
HWND g_edit = nullptr;

LRESULT CALLBACK SourceProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_SETFOCUS && g_edit) {
        SetFocus(g_edit);
        return 0;
    }
    return DefWindowProcW(h, m, wp, lp);
}

void PressAlt1() {
    std::vector<INPUT> in(4);
    const WORD keys[4] = {VK_MENU, '1', '1', VK_MENU};
    for (int i = 0; i < 4; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = keys[i];
        in[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    SendInput(4, in.data(), sizeof(INPUT));
}

TEST(HotKey, SelectionOfAnotherWindowIsShownAndTranslated) {
    Session s("bKeepLog=1\r\nBothLangsInLog=1\r\nSelectedPair=English-Russian\r\n");
    if (s.peer.Port() == 0) GTEST_SKIP() << "no reference server fixture";
    ASSERT_TRUE(s.Start());
    ASSERT_FALSE(IsWindowVisible(s.main));  // in the notification area only

    WNDCLASSW wc{};
    wc.lpfnWndProc = SourceProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"E2EHotKeySource";
    RegisterClassW(&wc);
    HWND source = CreateWindowW(wc.lpszClassName, L"source", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                100, 100, 400, 200, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(source);
    g_edit = CreateWindowW(L"Edit", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 380, 150,
                           source, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(g_edit);
    SetWindowTextW(g_edit, L"Привет мир. Hello");
    SendMessageW(g_edit, EM_SETSEL, 0, 10);
    SetForegroundWindow(source);
    SetFocus(g_edit);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == source && GetFocus() == g_edit; }));

    const DWORD sequence = GetClipboardSequenceNumber();
    PressAlt1();
    // The program reads the edit control of this thread: keep handling messages meanwhile.
    const std::wstring expected = L"[English>Russian] Привет мир";
    EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(s.main, kBottomPane)).rfind(expected, 0) == 0; },
                        15s))
        << ::testing::PrintToString(Text(GetDlgItem(s.main, kBottomPane))) << " requests "
        << s.peer.Count("/translate") << " box "
        << ::testing::PrintToString(MessageBoxText(FindMessageBox(L"Quillon")));
    EXPECT_EQ(Text(GetDlgItem(s.main, kTopPane)), L"Привет мир");
    EXPECT_TRUE(IsWindowVisible(s.main));
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == s.main; }, 5s));
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);  // read without the clipboard

    // A long selection reaches the upper pane cut to its 500 units.
    std::wstring words;
    while (words.size() < 700) words += L"слово word ";
    SetWindowTextW(g_edit, words.c_str());
    SendMessageW(g_edit, EM_SETSEL, 0, -1);
    SetForegroundWindow(source);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == source && GetFocus() == g_edit; }));
    PressAlt1();
    const std::wstring cut = words.substr(0, 500);
    EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(s.main, kTopPane)) == cut; }, 15s))
        << Text(GetDlgItem(s.main, kTopPane)).size();
    EXPECT_TRUE(WaitFor([&] { return s.peer.Count("/translate") == 2; }, 15s));

    DestroyWindow(source);
    g_edit = nullptr;
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

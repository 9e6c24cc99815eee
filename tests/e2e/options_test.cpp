// The Options dialog and the startup tip of the real program: a hot key recorded with real key
// presses and used after a restart, Cancel, the startup shortcut, and the tip at the first show.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/program.h"
#include "tests/e2e/source_window.h"
#include "tests/e2e/translate_session.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {

// The main window's Options command, and the dialog's and the tip's control ids.

// The layout's key name, as the program builds its texts from.
std::wstring KeyName(UINT vk) {
    wchar_t name[64] = {};
    GetKeyNameTextW(static_cast<LONG>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16), name, 64);
    return name;
}

HWND OpenOptions(HWND main, DWORD pid) {
    PostMessageW(main, WM_COMMAND, kCmdOptions, 0);
    HWND d = nullptr;
    WaitFor([&] { return (d = WindowOf(pid, L"Options")) != nullptr; });
    return d;
}

// Closing takes Wine a while here: wait until the dialog is destroyed, not just hidden.
bool Closed(HWND dialog) {
    return WaitFor([&] { return !IsWindow(dialog); });
}

bool Press(HWND dialog, int id) {
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    return Closed(dialog);
}

bool Ticked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

fs::path StartupShortcut() {
    wchar_t dir[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, dir);
    return fs::path(dir) / L"Quillon.lnk";
}

const std::string kSettings =
    "bKeepLog=1\r\nBothLangsInLog=1\r\nSelectedPair=English-Russian\r\nShowHint=0\r\n";

TEST(Options, RecordedHotKeyFiresAfterARestartAndTheOldOneNoLonger) {
    Session s(kSettings);
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    const DWORD pid = s.app.First().Id();

    HWND d = OpenOptions(s.main, pid);
    ASSERT_TRUE(d) << "no Options dialog";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK)));
    HWND keyboard = GetDlgItem(d, kOptKeyboardHotkeys);
    EXPECT_EQ(Text(keyboard), KeyName(VK_MENU) + L"+" + KeyName('1'));
    SetForegroundWindow(d);
    SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(keyboard), TRUE);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == d; }));
    SendKeys({{VK_SHIFT, true}, {VK_CONTROL, true}, {'T', true}, {'T', false},
              {VK_CONTROL, false}, {VK_SHIFT, false}});
    const std::wstring recorded = KeyName(VK_SHIFT) + L"+" + KeyName(VK_CONTROL) + L"+" +
                                  KeyName('T');
    EXPECT_TRUE(WaitFor([&] { return Text(keyboard) == recorded; }))
        << ::testing::PrintToString(Text(keyboard));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
    ASSERT_TRUE(Press(d, IDOK));
    const std::string ini = ReadFile(s.app.File("QuillApp.ini"));
    EXPECT_EQ(IniValue(ini, "Keyboard_VK"), "84");
    EXPECT_EQ(IniValue(ini, "Keyboard_Modifiers"), "6");  // Shift + Ctrl as stored
    ASSERT_EQ(s.app.CloseAll(), 0u);

    ASSERT_TRUE(s.Start());
    SourceWindow source;
    ASSERT_TRUE(source.Select(L"Доброе утро"));
    SendKeys({{VK_SHIFT, true}, {VK_CONTROL, true}, {'T', true}, {'T', false},
              {VK_CONTROL, false}, {VK_SHIFT, false}});
    EXPECT_TRUE(s.WaitLogStartsWith(L"[English>Russian] Доброе утро"));
    EXPECT_EQ(s.peer.Count(kTranslatePath), 1);

    ASSERT_TRUE(source.Select(L"Добрый вечер"));
    SendKeys({{VK_MENU, true}, {'1', true}, {'1', false}, {VK_MENU, false}});
    EXPECT_FALSE(WaitFor([&] { return s.peer.Count(kTranslatePath) > 1; }, 2s));
    EXPECT_EQ(Text(s.Item(kInputPane)), L"Доброе утро");
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(Options, CancelChangesNothingAndTheStartupBoxPlacesTheShortcut) {
    std::error_code ec;
    fs::remove(StartupShortcut(), ec);
    // With a server at hand: requests to unreachable ones would hold the dialog's end back.
    Session s("ShowHint=0\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    Program& app = s.app;
    const HWND main = s.main;
    const DWORD pid = app.First().Id();
    const std::string saved = ReadFile(app.File("QuillApp.ini"));

    HWND d = OpenOptions(main, pid);
    ASSERT_TRUE(d);
    SendMessageW(GetDlgItem(d, kOptKeepLog), BM_CLICK, 0, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
    ASSERT_TRUE(Press(d, IDCANCEL));
    // A second Options while the dialog is open cancels it.
    ASSERT_TRUE(d = OpenOptions(main, pid));
    SendMessageW(GetDlgItem(d, kOptKeepLog), BM_CLICK, 0, 0);
    PostMessageW(main, WM_COMMAND, kCmdOptions, 0);
    EXPECT_TRUE(Closed(d));
    EXPECT_TRUE(ReadFile(app.File("QuillApp.ini")) == saved);

    ASSERT_TRUE(d = OpenOptions(main, pid));
    EXPECT_FALSE(Ticked(d, kOptStartup));
    SendMessageW(GetDlgItem(d, kOptStartup), BM_CLICK, 0, 0);
    ASSERT_TRUE(Press(d, IDOK));
    EXPECT_TRUE(fs::exists(StartupShortcut()));

    ASSERT_TRUE(d = OpenOptions(main, pid));
    EXPECT_TRUE(Ticked(d, kOptStartup));
    SendMessageW(GetDlgItem(d, kOptStartup), BM_CLICK, 0, 0);
    ASSERT_TRUE(Press(d, IDOK));
    EXPECT_FALSE(fs::exists(StartupShortcut()));
    EXPECT_EQ(app.CloseAll(), 0u);
    fs::remove(StartupShortcut(), ec);
}

TEST(Options, StartupTipAtTheFirstShowUntilTurnedOff) {
    Program app;
    HWND main = app.StartAndWaitForWindow();  // no settings: the tip is on
    ASSERT_TRUE(main);
    const DWORD pid = app.First().Id();
    // In the notification area only: no tip yet.
    EXPECT_FALSE(WaitFor([&] { return WindowOf(pid, L"Quillon tip") != nullptr; }, 1s));
    ASSERT_EQ(app.SecondStart(L"showwindow"), 0u);
    HWND tip = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (tip = WindowOf(pid, L"Quillon tip")) != nullptr; }));
    EXPECT_EQ(GetWindow(tip, GW_OWNER), main);
    EXPECT_EQ(Text(GetDlgItem(tip, kHintKbdHotkeys)), L"-- select text for translation and press " +
                                                      KeyName(VK_MENU) + L"+" + KeyName('1'));
    EXPECT_EQ(Text(GetDlgItem(tip, kHintMouseHotkeys)),
              L"-- hold " + KeyName(VK_MENU) + L" while selecting text with the mouse");
    SendMessageW(GetDlgItem(tip, kHintDontShow), BM_CLICK, 0, 0);
    PostMessageW(GetDlgItem(tip, IDOK), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(tip); }));
    EXPECT_EQ(app.CloseAll(), 0u);
    EXPECT_EQ(IniValue(ReadFile(app.File("QuillApp.ini")), "ShowHint"), "0");

    ASSERT_TRUE(app.StartAndWaitForWindow(L"showwindow"));
    EXPECT_FALSE(WaitFor([&] { return WindowOf(app.First().Id(), L"Quillon tip") != nullptr; },
                         2s));
    EXPECT_EQ(app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

// Compact mode and the mirroring of the input pane and the compact editor, with the real program.
#include <gtest/gtest.h>

#include "tests/e2e/main_window_driver.h"
#include "tests/e2e/translate_session.h"

namespace e2e {
namespace {

// A design size at the screen's DPI (the program's window is on the one screen).
int Scaled(HWND, int design) {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return MulDiv(design, dpi, 96);
}

bool Compact(HWND main) { return IsWindowVisible(GetDlgItem(main, kCompactEdit)) != FALSE; }

TEST(Compact, ThereAndBackRestoresTheWindowAndTheListPlace) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND main = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; }));
    HWND pairs = GetDlgItem(main, kPairList), compactEdit = GetDlgItem(main, kCompactEdit);
    const RECT window = [&] { RECT r; GetWindowRect(main, &r); return r; }();
    const RECT home = ChildRect(pairs);

    Command(main, kCmdCompact);
    ASSERT_TRUE(Compact(main));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(main, kInputPane)));
    EXPECT_EQ(FocusOf(main), compactEdit);
    // The list sits in the compact bar behind its label; the page panes are out of view.
    const RECT label = ChildRect(GetDlgItem(main, kCompactLabel)), list = ChildRect(pairs);
    EXPECT_EQ(list.left, label.right + Scaled(main, 5));
    EXPECT_GE(list.top, ChildRect(compactEdit).bottom);
    for (HWND c = GetWindow(main, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[64] = {};
        GetClassNameW(c, cls, 64);
        if (std::wstring(cls) == L"QuillonBrowserPane") {
            EXPECT_EQ(ChildRect(c).left, Scaled(main, -1000) + 1);
        }
    }
    // Clear log is not offered; the bar has the two switches.
    EXPECT_TRUE(ButtonHidden(main, kCmdClearLog));
    EXPECT_TRUE(ButtonEnabled(main, kCmdCompact, kCompactToolbar));
    // Width frozen, height at least 70.
    MINMAXINFO info{};
    SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    const SIZE compact = OuterSize(main);
    EXPECT_EQ(info.ptMinTrackSize.x, compact.cx);
    EXPECT_EQ(info.ptMaxTrackSize.x, compact.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, Scaled(main, 70));

    // Back from the compact bar's own button: the exact size and the list's home.
    SendMessageW(main, WM_COMMAND, kCmdCompact,
                 reinterpret_cast<LPARAM>(GetDlgItem(main, kCompactToolbar)));
    EXPECT_FALSE(Compact(main));
    RECT after;
    GetWindowRect(main, &after);
    EXPECT_EQ(after.right - after.left, window.right - window.left);
    EXPECT_EQ(after.bottom - after.top, window.bottom - window.top);
    const RECT back = ChildRect(pairs);
    EXPECT_EQ(back.left, home.left);
    EXPECT_EQ(back.top, home.top);
    EXPECT_EQ(FocusOf(main), GetDlgItem(main, kInputPane));
    EXPECT_FALSE(ButtonHidden(main, kCmdClearLog));
    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Compact, TypingInEitherEditorMirrorsWithoutLoops) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND main = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(main);
    HWND top = GetDlgItem(main, kInputPane), compact = GetDlgItem(main, kCompactEdit);
    ASSERT_TRUE(FocusByClick(main, top));
    for (wchar_t ch : std::wstring(L"Hi \u0416"))
        PostMessageW(top, WM_CHAR, ch, 1);
    EXPECT_TRUE(WaitFor([&] { return Text(compact) == L"Hi \u0416"; }))
        << testing::PrintToString(Text(compact));

    Command(main, kCmdCompact);
    ASSERT_EQ(FocusOf(main), compact);
    SendMessageW(compact, EM_SETSEL, -1, -1);
    for (wchar_t ch : std::wstring(L"!?"))
        PostMessageW(compact, WM_CHAR, ch, 1);
    EXPECT_TRUE(WaitFor([&] { return Text(top) == L"Hi \u0416!?"; }))
        << testing::PrintToString(Text(top));
    EXPECT_EQ(Text(compact), L"Hi \u0416!?");
    // Back in full mode the typed text is there; both panes answer at once (no echo loop).
    Command(main, kCmdCompact);
    EXPECT_EQ(Text(top), L"Hi \u0416!?");
    EXPECT_TRUE(Responsive(main));
    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Compact, TranslationShowsInTheCompactEditorAndTheSourceStays) {
    Session s("ShowHint=0\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    HWND compact = s.Item(kCompactEdit);
    Command(s.main, kCmdCompact);
    SetPaneText(compact, L"Hello");
    EXPECT_EQ(Text(s.Item(kInputPane)), L"Hello");
    // The compact bar's own Translate button.
    SendMessageW(s.main, WM_COMMAND, MAKEWPARAM(kCompactTranslate, BN_CLICKED),
                 reinterpret_cast<LPARAM>(s.Item(kCompactTranslate)));
    EXPECT_TRUE(WaitFor([&] { return Text(compact) == L"[English>Russian] Hello"; }, 15s))
        << testing::PrintToString(Text(compact));
    EXPECT_TRUE(s.WaitLogStartsWith(L"[English>Russian] Hello"));
    // The translation did not echo into the input pane.
    EXPECT_EQ(Text(s.Item(kInputPane)), L"Hello");
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(Compact, SavedAndEnteredAtTheFirstShowOfTheNextStart) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND main = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(main);
    Command(main, kCmdCompact);
    // The user makes the compact window taller: the height is kept in design units.
    RECT r;
    GetWindowRect(main, &r);
    SetWindowPos(main, nullptr, 0, 0, r.right - r.left, r.bottom - r.top + Scaled(main, 40),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(app.CloseAll(), 0u);
    std::string ini = ReadFile(app.File("QuillApp.ini"));
    EXPECT_EQ(IniValue(ini, "CompactMode"), "1");
    EXPECT_EQ(IniValue(ini, "CompactHeight"), "105");
    EXPECT_EQ(IniValue(ini, "TopPanelHeight"), "160");

    // Started hidden, the window is in full mode until it is first shown.
    main = app.StartAndWaitForWindow();
    ASSERT_TRUE(main);
    EXPECT_FALSE(Compact(main));
    ASSERT_EQ(app.SecondStart(L"showwindow"), 0u);
    EXPECT_TRUE(WaitFor([&] { return Compact(main); }));
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, Scaled(main, 390));
    EXPECT_EQ(client.bottom, Scaled(main, 105));
    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Compact, ThousandTogglesWhileHiddenKeepEverySize) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND main = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(main);
    ASSERT_TRUE(FocusByClick(main, GetDlgItem(main, kOutputPane)));
    const SIZE full = OuterSize(main);
    const RECT home = ChildRect(GetDlgItem(main, kPairList));
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(main); }));
    for (int i = 0; i < 1000; ++i) Command(main, kCmdCompact);
    EXPECT_FALSE(Compact(main));
    EXPECT_EQ(OuterSize(main).cx, full.cx);
    EXPECT_EQ(OuterSize(main).cy, full.cy);
    EXPECT_EQ(ChildRect(GetDlgItem(main, kPairList)).left, home.left);
    // Hidden, the toggles never moved the focus.
    ASSERT_EQ(app.SecondStart(L"showwindow"), 0u);
    EXPECT_TRUE(WaitFor([&] { return FocusOf(main) == GetDlgItem(main, kOutputPane); }));
    ASSERT_EQ(app.CloseAll(), 0u);
    std::string ini = ReadFile(app.File("QuillApp.ini"));
    EXPECT_EQ(IniValue(ini, "CompactMode"), "0");
    EXPECT_EQ(IniValue(ini, "CompactHeight"), "65");
    EXPECT_EQ(IniValue(ini, "TopPanelHeight"), "160");
}

}  // namespace
}  // namespace e2e

// The program at the screen's scaling (this suite runs at 96 and at 192 DPI): window sizes come
// from the design sizes scaled to the screen, nothing sticks out of its window, and pictures of
// every window are kept in the shots folder for people to look at.
#include <gtest/gtest.h>

#include "tests/e2e/program.h"
#include "tests/e2e/screenshot.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {


int Scaled(int designSize) { return MulDiv(designSize, ScreenDpi(), 96); }

SIZE ClientSize(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return SIZE{r.right, r.bottom};
}

// Every visible child lies inside its parent's client area. Another process can see a size
// change before the window's thread has laid out its children (a combo box is briefly as tall
// as its open list), so first let that thread finish what it is doing.
void ExpectChildrenInside(HWND parent, const char* what) {
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(parent, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored));
    SIZE client = ClientSize(parent);
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        RECT r = ChildRect(c);
        // Off-screen parking (left -1000) is how hidden parts are kept out of view.
        if (r.right <= 0) continue;
        wchar_t cls[64] = {};
        GetClassNameW(c, cls, 64);
        EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.cx && r.bottom <= client.cy)
            << what << ": child " << GetDlgCtrlID(c) << " of class "
            << std::string(cls, cls + wcslen(cls))
            << " at (" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom
            << ") outside " << client.cx << "x" << client.cy;
    }
}

TEST(Scaling, MainWindowFullAndCompact) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), "[Params]\r\nShowHint=0\r\n");
    HWND main = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(main);
    SIZE full = ClientSize(main);
    EXPECT_EQ(full.cx, Scaled(554));
    EXPECT_EQ(full.cy, Scaled(551));
    ExpectChildrenInside(main, "full mode");
    RECT before{};
    GetWindowRect(main, &before);
    PostMessageW(main, WM_COMMAND, kCmdCompact, 0);
    ASSERT_TRUE(WaitFor([&] { return ClientSize(main).cx == Scaled(390); }))
        << "compact width " << ClientSize(main).cx;
    EXPECT_EQ(ClientSize(main).cy, Scaled(65));
    ExpectChildrenInside(main, "compact mode");
    EXPECT_TRUE(SaveScreenshot(main, ShotsDir() / L"main_compact.png"));

    PostMessageW(main, WM_COMMAND, kCmdCompact, 0);
    ASSERT_TRUE(WaitFor([&] { return ClientSize(main).cx == full.cx; }));
    RECT after{};
    GetWindowRect(main, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    EXPECT_EQ(app.CloseAll(), 0u);
}

// A dialog of the program: its client size scaled from the design size, its controls inside,
// its picture taken.
void CheckDialog(HWND dialog, int designWidth, int designHeight, const wchar_t* picture) {
    SIZE client = ClientSize(dialog);
    EXPECT_EQ(client.cx, Scaled(designWidth)) << std::string(picture, picture + wcslen(picture));
    EXPECT_EQ(client.cy, Scaled(designHeight)) << std::string(picture, picture + wcslen(picture));
    ExpectChildrenInside(dialog, "dialog");
    EXPECT_TRUE(SaveScreenshot(dialog, ShotsDir() / picture));
}

TEST(Scaling, DialogsAndTrayMenu) {
    Program app;
    HWND main = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(main);
    DWORD pid = app.First().Id();

    HWND tip = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (tip = WindowOf(pid, L"Quillon tip")) != nullptr; }));
    CheckDialog(tip, 317, 148, L"tip.png");
    PostMessageW(tip, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return WindowOf(pid, L"Quillon tip") == nullptr; }));
    EXPECT_TRUE(SaveScreenshot(main, ShotsDir() / L"main_full.png"));

    PostMessageW(main, WM_COMMAND, kCmdOptions, 0);
    HWND options = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (options = WindowOf(pid, L"Options")) != nullptr; }));
    CheckDialog(options, 349, 286, L"options.png");
    RECT recorder = ChildRect(GetDlgItem(options, kOptKeyboardHotkeys));
    EXPECT_EQ(recorder.bottom - recorder.top, Scaled(25));
    PostMessageW(options, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return WindowOf(pid, L"Options") == nullptr; }));

    HWND menu = OpenTrayMenu(main, pid);
    ASSERT_TRUE(menu) << "no tray menu";
    EXPECT_TRUE(SaveScreenshot(menu, ShotsDir() / L"tray_menu.png"));
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 1);
    ASSERT_TRUE(WaitFor([&] { return OpenMenu(pid) == nullptr; }));

    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'a'));
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (about = WindowOf(pid, L"About")) != nullptr; }));
    CheckDialog(about, 296, 224, L"about.png");
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitFor([&] { return WindowOf(pid, L"About") == nullptr; }));
    EXPECT_EQ(app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

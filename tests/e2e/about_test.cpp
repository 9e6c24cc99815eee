// The tray menu and the About box of the real program, driven through the menu's keyboard.
#include <gtest/gtest.h>

#include "tests/e2e/program.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {


HWND AboutBox(DWORD pid) { return WindowOf(pid, L"About"); }

TEST(About, TrayMenuOpensTheBoxAndClosesItAgain) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), "[Params]\r\nStayOnTop=1\r\n");
    HWND main = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(main);
    DWORD pid = app.First().Id();
    ASSERT_TRUE(WaitFor([&] { return Topmost(main); }));

    // Mouse moves, single clicks and codes of no mouse message open nothing.
    for (LPARAM code : {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, 0x9999}) {
        PostMessageW(main, kTrayMessage, kTrayIcon, code);
    }
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored));
    EXPECT_EQ(OpenMenu(pid), nullptr);

    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'a'));
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (about = AboutBox(pid)) != nullptr; })) << "no About box";
    EXPECT_EQ(Text(GetDlgItem(about, kAboutProductLine)), L"Quillon  ver 3.0 build 011");
    RECT client{};
    GetClientRect(about, &client);
    EXPECT_EQ(client.right, 296);
    EXPECT_EQ(client.bottom, 224);

    // While the box is open the main window is not kept on top: leaving the program lowers it,
    // and closing the box puts it back on top at once.
    HWND other = CreateWindowW(L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    EXPECT_TRUE(WaitFor([&] { return !Topmost(main); }));

    // Esc closes it, wherever the focus is in the box.
    PostMessageW(GetDlgItem(about, IDOK), WM_KEYDOWN, VK_ESCAPE, 1);
    EXPECT_TRUE(WaitFor([&] { return AboutBox(pid) == nullptr; })) << "Esc left the box open";
    EXPECT_TRUE(WaitFor([&] { return Topmost(main); }));
    DestroyWindow(other);

    // "&About" again while the box is open closes it.
    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'a'));
    ASSERT_TRUE(WaitFor([&] { return AboutBox(pid) != nullptr; }));
    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'a'));
    EXPECT_TRUE(WaitFor([&] { return AboutBox(pid) == nullptr; })) << "About did not close it";

    // The program goes on and saves the switch as it was.
    EXPECT_EQ(app.CloseAll(), 0u);
    EXPECT_EQ(IniValue(ReadFile(app.File("QuillApp.ini")), "StayOnTop"), "1");
}

}  // namespace
}  // namespace e2e

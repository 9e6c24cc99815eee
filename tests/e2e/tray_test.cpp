// The notification-area icon and its menu drive the real program: show and hide, help, exit.
#include <gtest/gtest.h>

#include "tests/e2e/main_window_driver.h"
#include "tests/e2e/program.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {

// Wine shows the icons of a session without a taskbar in a window of its own, visible while at
// least one icon is there.
bool TrayIconShown() {
    HWND tray = FindWindowW(nullptr, L"Wine System Tray");
    return tray && IsWindowVisible(tray);
}

HWND HelpWindow() {
    HWND w = FindWindowW(L"HH Parent", nullptr);
    return w && IsWindowVisible(w) ? w : nullptr;
}

TEST(Tray, MenuShowsHidesOpensHelpAndExits) {
    Program app;
    HWND main = app.StartAndWaitForWindow();
    ASSERT_TRUE(main);
    DWORD pid = app.First().Id();
    EXPECT_TRUE(WaitFor([] { return TrayIconShown(); })) << "no tray icon";
    EXPECT_FALSE(IsWindowVisible(main));

    PostMessageW(main, kTrayMessage, kTrayIcon, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; })) << "double-click";

    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'o'));
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(main); })) << "Open on a shown window";
    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'o'));
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; })) << "Open when hidden";

    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'h'));
    HWND help = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (help = HelpWindow()) != nullptr; }, 20s)) << "no help";
    if (help) {
        EXPECT_EQ(Text(help), L"Quillon Help");
        PostMessageW(help, WM_CLOSE, 0, 0);
        WaitFor([] { return HelpWindow() == nullptr; });
    }

    // Exit goes through the normal end: settings saved, icon removed, exit code 0.
    std::filesystem::remove(app.File("QuillApp.ini"));
    ASSERT_TRUE(ChooseFromTrayMenu(main, pid, L'e'));
    EXPECT_EQ(app.First().WaitExit(), 0u);
    EXPECT_TRUE(IniValue(ReadFile(app.File("QuillApp.ini")), "StayOnTop").has_value());
    EXPECT_TRUE(WaitFor([] { return !TrayIconShown(); })) << "the icon outlived the program";
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(Tray, IconComesBackWheneverTheShellLosesIt) {
    Program app;
    HWND main = app.StartAndWaitForWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(WaitFor([&] { return TrayIconThere(main); }));

    // Lost without a word (a shell that never had it, or dropped it): added again by itself.
    ASSERT_TRUE(DeleteTrayIcon(main));
    EXPECT_TRUE(WaitFor([&] { return TrayIconThere(main); }, 20s)) << "not added again";

    // A restarted taskbar asks for it.
    ASSERT_TRUE(DeleteTrayIcon(main));
    PostMessageW(main, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(WaitFor([&] { return TrayIconThere(main); })) << "not added on TaskbarCreated";
    // Asked again while it is there, it stays one icon.
    PostMessageW(main, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Responsive(main));
    EXPECT_TRUE(TrayIconThere(main));

    EXPECT_EQ(app.CloseAll(), 0u);
    EXPECT_FALSE(TrayIconThere(main));
}

}  // namespace
}  // namespace e2e

// The real program on real desktops: always on screen, never mistaken for another program's
// window, reachable and ending cleanly whatever is open, and telling a screen reader what its
// controls are.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/main_window_driver.h"
#include "tests/e2e/program.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {

// The message number ForeignProc records alongside WM_QUIT and WM_CLOSE.
constexpr UINT kShowMainWindow = WM_USER + 107;

// The primary monitor's work area, which excludes the taskbar.
RECT WorkArea() {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The rectangle must also be non-empty, so a zero-size window at a valid place does not pass.
// Example: {10,10,210,110} lies in {0,0,1920,1040}, while {10,10,10,110} does not.
bool Inside(const RECT& r, const RECT& area) {
    return r.left >= area.left && r.top >= area.top && r.right <= area.right &&
           r.bottom <= area.bottom && r.right > r.left && r.bottom > r.top;
}

std::string Show(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + "}";
}

RECT WindowRect(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

// Each case writes a saved position beyond the screen or near its edge, with the compact layout on
// or off, and starts a fresh copy. The window must then lie wholly inside the work area, and
// closing must save the position it was shown at, not the one that was written.
TEST(Reach, SavedPositionsOffTheScreenShowTheWholeWindow) {
    const RECT work = WorkArea();
    struct Case {
        int left, top;
        bool compact;
    } cases[] = {{-5000, -5000, false}, {5000, 3000, false}, {1200, 700, false},
                 {5000, 3000, true},    {-5000, 700, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) +
                     (c.compact ? " compact" : ""));
        Program app;
        // kQuietSettings begins with the [Params] header, so the keys appended here land in that
        // section.
        WriteFile(app.File("QuillApp.ini"),
                  std::string(kQuietSettings) + "Left=" + std::to_string(c.left) +
                      "\r\nTop=" + std::to_string(c.top) + "\r\nCompactMode=" +
                      (c.compact ? "1" : "0") + "\r\n");
        HWND w = app.StartAndWaitForWindow(L"showwindow");
        ASSERT_TRUE(w);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));
        // In compact mode the test waits until the compact edit is visible, so the rectangle
        // measured is that of the compact layout.
        if (c.compact) {
            ASSERT_TRUE(WaitFor(
                [&] { return IsWindowVisible(GetDlgItem(w, kCompactEdit)) != FALSE; }));
        }
        EXPECT_TRUE(Inside(WindowRect(w), work)) << Show(WindowRect(w)) << " in " << Show(work);
        // What was shown is what is saved.
        const RECT shown = WindowRect(w);
        // The shown rectangle is taken before closing; Left and Top in the saved file must equal
        // it.
        EXPECT_EQ(app.CloseAll(), 0u);
        const std::string ini = ReadFile(app.File("QuillApp.ini"));
        EXPECT_EQ(IniValue(ini, "Left"), std::to_string(shown.left));
        EXPECT_EQ(IniValue(ini, "Top"), std::to_string(shown.top));
    }
}

// With the hidden main window moved far off every monitor, Options and About must still open
// inside the work area, and a later showwindow must bring the window itself back as well.
TEST(Reach, DialogsOfAWindowOffTheScreenAreOnIt) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND w = app.StartAndWaitForWindow();
    ASSERT_TRUE(w);
    const DWORD pid = app.First().Id();
    // The hidden window taken off every monitor, as an unplugged monitor leaves it.
    SetWindowPos(w, nullptr, 4000, 3000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Options is opened through its command id, and About through the tray menu's 'a' key.
    PostMessageW(w, WM_COMMAND, kCmdOptions, 0);
    HWND options = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (options = WindowOf(pid, L"Options")) != nullptr; }));
    EXPECT_TRUE(Inside(WindowRect(options), WorkArea())) << Show(WindowRect(options));
    // The wait for !IsWindow makes sure the dialog is destroyed before the next one is opened.
    PostMessageW(options, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(options); }));

    ASSERT_TRUE(ChooseFromTrayMenu(w, pid, L'a'));
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (about = WindowOf(pid, L"About")) != nullptr; }));
    EXPECT_TRUE(Inside(WindowRect(about), WorkArea())) << Show(WindowRect(about));
    PostMessageW(about, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(WaitFor([&] { return WindowOf(pid, L"About") == nullptr; }));

    // Shown again, the window itself comes back too.
    EXPECT_EQ(app.SecondStart(L"showwindow"), 0u);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));
    EXPECT_TRUE(WaitFor([&] { return Inside(WindowRect(w), WorkArea()); }))
        << Show(WindowRect(w));
    EXPECT_EQ(app.CloseAll(), 0u);
}

// Another program's windows: one titled as ours, one even of our window class.
std::vector<UINT> foreignReceived;

// foreignReceived is shared by both windows and cleared by ForeignWindows; messages other than
// these three go straight to the default procedure.
LRESULT CALLBACK ForeignProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_QUIT || m == kShowMainWindow || m == WM_CLOSE) foreignReceived.push_back(m);
    return DefWindowProcW(h, m, wp, lp);
}

// Creates, in the test thread, two visible top-level windows that carry the main window's caption:
// one with a class of its own, and one with a class registered under the program's main class
// name.
struct ForeignWindows {
    ForeignWindows() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ForeignProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        for (const wchar_t* cls : {L"E2EForeignQuillon", L"TFRM_Main"}) {
            wc.lpszClassName = cls;
            RegisterClassW(&wc);
            windows.push_back(CreateWindowW(cls, L"Quillon", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                                            10, 200, 100, nullptr, nullptr, wc.hInstance, nullptr));
        }
        // Cleared after creation, so anything recorded for an earlier ForeignWindows does not
        // count.
        foreignReceived.clear();
    }
    ~ForeignWindows() {
        for (HWND w : windows) DestroyWindow(w);
    }
    bool AllThere() const {
        for (HWND w : windows)
            if (!IsWindow(w)) return false;
        return true;
    }
    std::vector<HWND> windows;
};

// The foreign windows match the main window by caption, and one also matches by class, so the test
// passes only if the second starts reach the running copy without touching these windows.
TEST(Reach, ASecondStartTalksOnlyToTheRunningCopy) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND w = app.StartAndWaitForWindow();
    ASSERT_TRUE(w);
    ForeignWindows foreign;
    // A window that failed to be created would leave the test proving nothing.
    ASSERT_TRUE(foreign.windows[0] && foreign.windows[1]);

    EXPECT_EQ(app.SecondStart(L"showwindow"), 0u);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));
    EXPECT_EQ(app.CloseAll(), 0u);
    // Nothing reached the other windows (whatever the second starts posted is in this thread's
    // queue by now, as they have ended), and they are still there.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_TRUE(foreign.AllThere());
    EXPECT_TRUE(foreignReceived.empty()) << foreignReceived.size() << " messages";
}

// A dialog of the running program, opened the way a user opens it; null when none came.
enum class Open { nothing, options, about, messageBox };

// For messageBox nothing is sent: the box is expected from start-up. The wait takes any window of
// the process with the main window's caption other than the main window itself.
HWND OpenDialog(Program& app, HWND main, Open what) {
    const DWORD pid = app.First().Id();
    HWND d = nullptr;
    switch (what) {
        case Open::nothing:
            return nullptr;
        case Open::options:
            PostMessageW(main, WM_COMMAND, kCmdOptions, 0);
            WaitFor([&] { return (d = WindowOf(pid, L"Options")) != nullptr; });
            return d;
        case Open::about:
            if (!ChooseFromTrayMenu(main, pid, L'a')) return nullptr;
            WaitFor([&] { return (d = WindowOf(pid, L"About")) != nullptr; });
            return d;
        case Open::messageBox:
            // The program was started with an unreadable table and says so.
            WaitFor([&] { return (d = WindowOf(pid, L"Quillon")) != nullptr && d != main; });
            return d;
    }
    // Reached only with a value outside the enum.
    return nullptr;
}

const char* Name(Open what) {
    switch (what) {
        case Open::nothing: return "nothing open";
        case Open::options: return "Options open";
        case Open::about: return "About open";
        case Open::messageBox: return "a message box open";
    }
    return "";
}

// Every way the program ends: closeall, the tray's Exit and a log-off, each with every dialog
// open. The dialogs close, the settings are saved and "Stay on top" is what the user set.
TEST(Reach, EveryWayOfEndingClosesTheDialogsAndKeepsTheSettings) {
    // Twelve runs, three ways of ending times four dialog states, each in a fresh copy with
    // StayOnTop and Left written beforehand.
    enum class End { closeall, trayExit, logOff };
    for (End end : {End::closeall, End::trayExit, End::logOff})
        for (Open open : {Open::nothing, Open::options, Open::about, Open::messageBox}) {
            SCOPED_TRACE(std::string(end == End::closeall ? "closeall" :
                                     end == End::trayExit ? "tray Exit" : "log-off") +
                         ", " + Name(open));
            Program app;
            WriteFile(app.File("QuillApp.ini"),
                      std::string(kQuietSettings) + "StayOnTop=1\r\nLeft=321\r\n");
            // A directory under the table's file name makes the table unreadable, and the
            // messageBox case waits for the box the program shows about it.
            if (open == Open::messageBox) {
                fs::remove(app.File("Translit.ini"));
                fs::create_directory(app.File("Translit.ini"));
            }
            HWND w = app.StartAndWaitForWindow();
            ASSERT_TRUE(w);
            HWND dialog = OpenDialog(app, w, open);
            // A dialog must exist exactly when one was asked for.
            ASSERT_EQ(dialog != nullptr, open != Open::nothing);

            // The window comes forward with the dialog still open.
            EXPECT_EQ(app.SecondStart(L"showwindow"), 0u);
            EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));
            // The settings file is deleted before the program ends, so the values read afterwards
            // can only come from the save made while ending.
            fs::remove(app.File("QuillApp.ini"));
            switch (end) {
                case End::closeall:
                    EXPECT_EQ(app.CloseAll(), 0u);
                    break;
                case End::trayExit:
                    EXPECT_TRUE(ChooseFromTrayMenu(w, app.First().Id(), L'e'));
                    EXPECT_EQ(app.First().WaitExit(), 0u);
                    break;
                case End::logOff: {
                    // A log-off is imitated with sent messages: the program must agree to end by
                    // answering TRUE and then exit with code 0 after WM_ENDSESSION.
                    DWORD_PTR answer = 0;
                    EXPECT_TRUE(SendMessageTimeoutW(w, WM_QUERYENDSESSION, 0, 0,
                                                    SMTO_ABORTIFHUNG, 5000, &answer));
                    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
                    SendMessageTimeoutW(w, WM_ENDSESSION, TRUE, 0, SMTO_ABORTIFHUNG, 5000,
                                        &answer);
                    EXPECT_EQ(app.First().WaitExit(), 0u);
                    break;
                }
            }
            // A program that has not ended is terminated before the file is read, so it does not
            // outlive the run.
            if (app.First().Running()) TerminateProcess(app.First().Handle(), 99);
            const std::string ini = ReadFile(app.File("QuillApp.ini"));
            EXPECT_EQ(IniValue(ini, "StayOnTop"), "1");
            EXPECT_EQ(IniValue(ini, "Left"), "321");
        }
}

// For each of the three tables, the file is replaced with a directory. The program must still show
// its window and tray icon, name the file once in a message box, and remain able to be shown and
// closed.
TEST(Reach, AnUnreadableTableStillStartsReachable) {
    for (const char* name : {"Translit.ini", "Languages.ini", "Resources.ini"}) {
        SCOPED_TRACE(name);
        Program app;
        WriteFile(app.File("QuillApp.ini"), kQuietSettings);
        fs::remove(app.File(name));
        fs::create_directory(app.File(name));  // exists, cannot be read as a file
        HWND w = app.StartAndWaitForWindow();
        ASSERT_TRUE(w);
        const DWORD pid = app.First().Id();
        // The tray icon is there whatever the program says.
        EXPECT_TRUE(WaitFor([&] { return TrayIconThere(w); }));
        {
            // Said once, and the program answers the user meanwhile.
            HWND box = nullptr;
            ASSERT_TRUE(
                WaitFor([&] { return (box = WindowOf(pid, L"Quillon")) != nullptr && box != w; }));
            // Widens the ASCII name character by character so it can be searched for in the box's
            // wide text.
            const std::wstring file(name, name + strlen(name));
            EXPECT_NE(MessageBoxText(box).find(file), std::wstring::npos)
                << std::string(MessageBoxText(box).begin(), MessageBoxText(box).end());
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
            // After OK, no second box may appear within a second.
            EXPECT_FALSE(WaitFor(
                [&] {
                    HWND b = WindowOf(pid, L"Quillon");
                    return b && b != w;
                },
                1s));
        }
        EXPECT_EQ(app.SecondStart(L"showwindow"), 0u);
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));
        EXPECT_EQ(app.CloseAll(), 0u);
    }
}

// The accessible name a screen reader gets for the control, through the accessibility
// interface of its window.
std::wstring AccessibleName(HWND control) {
    // The client object of the control's window is requested; the failure text differs from an
    // empty name, so a missing object shows up distinctly in the assertion.
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                          IID_IAccessible, reinterpret_cast<void**>(&acc))) ||
        !acc)
        return L"<no object>";
    // CHILDID_SELF asks for the name of the object itself rather than of one of its children.
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring result;
    if (SUCCEEDED(acc->get_accName(self, &name)) && name) result = name;
    // SysFreeString accepts null, so this also runs when no name came back.
    SysFreeString(name);
    acc->Release();
    return result;
}

// The tooltip text the program's tooltip control holds for a control of its main window.
std::wstring TooltipText(HWND main, HWND tooltip, HWND control) {
    // TTM_GETTEXTW writes through a pointer that must be valid in the tooltip's own process, so
    // the request and its text buffer are placed in memory allocated inside the program.
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE,
                                 pid);
    if (!process) return L"<no process>";
    constexpr std::size_t kChars = 256;
    // One 4096-byte block holds the TTTOOLINFOW at its start and the text at offset 1024.
    auto* remote = static_cast<BYTE*>(VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT,
                                                     PAGE_READWRITE));
    std::wstring text;
    if (remote) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = main;
        // uId holds the control's handle and hwnd the main window, the pair the tooltip is asked
        // about.
        ti.uId = reinterpret_cast<UINT_PTR>(control);
        ti.lpszText = reinterpret_cast<wchar_t*>(remote + 1024);
        // The remote text starts as an empty string, so a tool that is not found reads back as
        // empty.
        const wchar_t empty[1] = {};
        WriteProcessMemory(process, remote, &ti, sizeof ti, nullptr);
        WriteProcessMemory(process, remote + 1024, empty, sizeof empty, nullptr);
        DWORD_PTR ignored = 0;
        // wParam gives the text buffer's size in characters, kChars.
        SendMessageTimeoutW(tooltip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(remote),
                            SMTO_ABORTIFHUNG, 5000, &ignored);
        wchar_t buffer[kChars] = {};
        // One character less than the buffer is read, so the last element stays zero and the
        // string always ends.
        ReadProcessMemory(process, remote + 1024, buffer, sizeof buffer - sizeof(wchar_t),
                          nullptr);
        text = buffer;
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

struct TooltipSearch {
    HWND owner, found;
};

// Takes the first tooltip window owned by the main window that has at least one tool, which passes
// over empty tooltips with the same owner.
BOOL CALLBACK FindTooltip(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<TooltipSearch*>(lp);
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (lstrcmpiW(cls, TOOLTIPS_CLASSW) == 0 && GetWindow(w, GW_OWNER) == s->owner &&
        SendMessageW(w, TTM_GETTOOLCOUNT, 0, 0) > 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

TEST(Reach, ControlsTellWhatTheyAreToThePointerAndToScreenReaders) {
    // COM is initialized for AccessibleObjectFromWindow and the IAccessible calls, and
    // uninitialized at the end of the test.
    CoInitialize(nullptr);
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND w = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(w);
    TooltipSearch search{w, nullptr};
    EnumWindows(FindTooltip, reinterpret_cast<LPARAM>(&search));
    ASSERT_TRUE(search.found) << "no tooltip control of the main window";
    struct Case {
        int id;
        const wchar_t* name;
        const wchar_t* tip;
    } cases[] = {
        {kInputPane, L"Text to translate", L"Type your text for translation here."},
        {kOutputPane, L"Translation", L"The translated text is here."},
        {kCompactEdit, L"Text to translate", L"Type your text for translation here."},
        {kReverseButton, L"Reverse direction", L"Translate in the opposite direction"},
        {kCompactReverse, L"Reverse direction", L"Translate in the opposite direction"},
        {kPairList, L"Direction", L"Languages to translate from and to"},
        {kTranslateButton, L"Translate", L"Translate the text (Ctrl+Enter)"},
        {kCompactTranslate, L"Translate", L"Translate the text (Ctrl+Enter)"},
    };
    // Text in a pane is its value, never its name.
    SetPaneText(GetDlgItem(w, kInputPane), L"hello");
    // Every control must report the expected name through accessibility and the expected tip
    // through the tooltip control found above.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HWND control = GetDlgItem(w, c.id);
        ASSERT_TRUE(control);
        EXPECT_EQ(AccessibleName(control), c.name);
        EXPECT_EQ(TooltipText(w, search.found, control), c.tip);
    }
    EXPECT_EQ(app.CloseAll(), 0u);
    CoUninitialize();
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The "Languages" submenu of the panes' context menu chooses the pair, as the list does.
TEST(Reach, ContextMenuChoosesTheLanguagePair) {
    // Opens the input pane's context menu from the keyboard and picks, from its Languages submenu,
    // a pair other than the selected one; the pair list must then show that choice.
    Program app;
    WriteFile(app.File("QuillApp.ini"), kQuietSettings);
    HWND w = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(w);
    const DWORD pid = app.First().Id();
    HWND pairs = GetDlgItem(w, kPairList);
    ASSERT_GE(SendMessageW(pairs, CB_GETCOUNT, 0, 0), 2);
    const LRESULT before = SendMessageW(pairs, CB_GETCURSEL, 0, 0);
    // target is 1 when the first pair is selected and 0 otherwise, so the choice always changes
    // the selection, including when no pair is selected (-1).
    const int target = before == 0 ? 1 : 0;
    HWND pane = GetDlgItem(w, kInputPane);
    RECT r;
    GetWindowRect(pane, &r);
    // A submenu is any visible menu window of the program other than the top menu; #32768 is the
    // class of menu windows.
    auto submenuOpen = [&](HWND menu) {
        HWND m = nullptr;
        while ((m = FindWindowExW(nullptr, m, L"#32768", nullptr)) != nullptr)
            if (m != menu && IsWindowVisible(m) && OfProcess(m, pid)) return m;
        return static_cast<HWND>(nullptr);
    };
    // Keys that reach a menu before its loop takes them are lost under Wine: a menu that did not
    // follow them is closed and opened again.
    bool chosen = false;
    for (int attempt = 0; attempt < 5 && !chosen; ++attempt) {
        PostMessageW(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane),
                     MAKELPARAM(r.left + 10, r.top + 10));
        HWND menu = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (menu = OpenMenu(pid)) != nullptr; }));
        DWORD_PTR ignored = 0;
        // The sent WM_NULL returns only once the menu's loop reads messages, so the arrows posted
        // after it are not lost.
        SendMessageTimeoutW(menu, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
        // "Languages" is the tenth item (Undo, Cut, Copy, Paste, Delete, Select All, Clear log,
        // Compact mode, Always on top, Languages); Right opens it at its first entry.
        for (int i = 0; i < 10; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 1);
        PostMessageW(menu, WM_KEYDOWN, VK_RIGHT, 1);
        HWND submenu = nullptr;
        if (WaitFor([&] { return (submenu = submenuOpen(menu)) != nullptr; }, 3s)) {
            SendMessageTimeoutW(submenu, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored);
            for (int i = 0; i < target; ++i) PostMessageW(submenu, WM_KEYDOWN, VK_DOWN, 1);
            PostMessageW(submenu, WM_KEYDOWN, VK_RETURN, 1);
            // Success needs both: the menus closed and the list showing the target, each within
            // three seconds.
            chosen = WaitFor([&] { return OpenMenu(pid) == nullptr; }, 3s) &&
                     WaitFor([&] { return SendMessageW(pairs, CB_GETCURSEL, 0, 0) == target; },
                             3s);
        }
        // WM_CANCELMODE sent to the owner ends any menu still open before the next attempt, at
        // most ten tries of half a second each.
        for (int i = 0; i < 10 && OpenMenu(pid); ++i) {
            PostMessageW(w, WM_CANCELMODE, 0, 0);
            WaitFor([&] { return OpenMenu(pid) == nullptr; }, 500ms);
        }
    }
    // Checked once more after the loop, so five failed attempts end in a message naming the
    // selection that remains.
    EXPECT_TRUE(WaitFor([&] { return SendMessageW(pairs, CB_GETCURSEL, 0, 0) == target; }))
        << "still " << SendMessageW(pairs, CB_GETCURSEL, 0, 0);
    EXPECT_EQ(app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

// Start, second start, ending and bad files, with the real program.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/e2e/program.h"

namespace e2e {
namespace {

TEST(Startup, FirstStartIsHiddenAndFillsTheHookRecord) {
    Program app;
    HWND w = app.StartAndWaitForWindow();
    ASSERT_TRUE(w) << "no main window";
    EXPECT_FALSE(IsWindowVisible(w));

    // The window exists before the start-up sequence names it in the record.
    quill::SysParams p{};
    // The lambda reads the record again on each poll and keeps the last copy in p, so the checks
    // below see the record as it was once mainWindow became nonzero.
    EXPECT_TRUE(WaitFor([&] { return (p = app.ReadSysParams()).mainWindow != 0; }));
    // The record holds the handle as an integer; going through uintptr_t turns it back into an
    // HWND to compare with the window found.
    EXPECT_EQ(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(p.mainWindow)), w);
    EXPECT_NE(p.instanceHandle, 0u);
    // Defaults without a settings file: Alt+1 on the keyboard, Alt with the mouse, Ctrl+arrows.
    EXPECT_EQ(p.hotKeys[quill::hkKeyboard].vk, '1');
    EXPECT_EQ(p.hotKeys[quill::hkKeyboard].shift, quill::ssAlt);
    EXPECT_EQ(p.hotKeys[quill::hkMouse].vk, 0);
    EXPECT_EQ(p.hotKeys[quill::hkMouse].shift, quill::ssAlt);
    EXPECT_EQ(p.hotKeys[quill::hkLeft].vk, VK_LEFT);
    EXPECT_EQ(p.hotKeys[quill::hkRight].shift, quill::ssCtrl);
    EXPECT_EQ(p.appName[0], '\0');
    // Only the first eight bytes of reserved0 are compared, against a zero-filled array of the
    // same length.
    const std::uint8_t zeros[8] = {};
    EXPECT_EQ(std::memcmp(p.reserved0, zeros, 8), 0);

    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Startup, SecondStartForwardsOnlyTheExactWords) {
    Program app;
    HWND w = app.StartAndWaitForWindow();
    ASSERT_TRUE(w);
    // Words in another case, with a dash, or in second place are not commands.
    for (const wchar_t* args : {L"", L"ShowWindow", L"-showwindow", L"other showwindow"}) {
        // Each second start must end with exit code 0, and the window must stay hidden for the
        // whole 500 ms; WaitFor returning false means the wait ran out.
        EXPECT_EQ(app.SecondStart(args), 0u) << args;
        EXPECT_FALSE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }, 500ms)) << args;
    }
    // Only the exact lowercase word, standing alone, makes the running instance show its window.
    EXPECT_EQ(app.SecondStart(L"showwindow"), 0u);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));

    // The close button and Alt+F4 only hide the window.
    PostMessageW(w, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(w); }));
    EXPECT_TRUE(app.First().Running());
    EXPECT_EQ(app.SecondStart(L"showwindow"), 0u);
    EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));
    // WM_SYSCOMMAND with SC_CLOSE is the path Alt+F4 and the system menu take, checked apart from
    // a bare WM_CLOSE.
    PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(w); }));
    EXPECT_TRUE(app.First().Running());

    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Startup, ShowwindowOnFirstStartShowsAndCloseallOnFirstStartDoesNot) {
    {
        // The braces end this Program before the next one starts, so the closeall start below is a
        // first start.
        Program app;
        HWND w = app.StartAndWaitForWindow(L"showwindow");
        ASSERT_TRUE(w);
        EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(w) != FALSE; }));
        EXPECT_EQ(app.CloseAll(), 0u);
    }
    Program app;
    HWND w = app.StartAndWaitForWindow(L"closeall");
    ASSERT_TRUE(w);
    EXPECT_TRUE(app.First().Running());
    // closeall on a first start neither shows the window nor ends the process.
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Startup, CloseallSavesSettingsAndKeepsUnknownKeys) {
    Program app;
    // Known keys, an unknown key, a comment line and a second section, so the save can be checked
    // both for what it rewrites and for what it leaves.
    WriteFile(app.File("QuillApp.ini"),
              "; kept\r\n[Params]\r\nKeyboard_Modifiers=6\r\nStayOnTop=1\r\nTopPanelHeight=5\r\n"
              "Extra=keep me\r\n[Other]\r\nA=1\r\n");
    HWND w = app.StartAndWaitForWindow();
    ASSERT_TRUE(w);
    // Moves the window without resizing or activating it, so only Left and Top should change with
    // the position.
    SetWindowPos(w, nullptr, 250, 260, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(app.CloseAll(), 0u);

    std::string ini = ReadFile(app.File("QuillApp.ini"));
    EXPECT_EQ(IniValue(ini, "Left"), "250");
    EXPECT_EQ(IniValue(ini, "Top"), "260");
    EXPECT_EQ(IniValue(ini, "Keyboard_Modifiers"), "6");
    EXPECT_EQ(IniValue(ini, "StayOnTop"), "1");
    EXPECT_EQ(IniValue(ini, "TopPanelHeight"), "160");  // written, never read back
    EXPECT_EQ(IniValue(ini, "Extra"), "keep me");
    EXPECT_EQ(IniValue(ini, "A"), "1");
    EXPECT_NE(ini.find("; kept"), std::string::npos);
    // The instance is gone: a new start is a first start again.
    HWND again = app.StartAndWaitForWindow();
    EXPECT_TRUE(again);
    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Startup, EmptyServerListStopsWithExitCode1) {
    // Three cases: an empty file, a list whose count says 2 but whose one entry has an empty Path,
    // and (nullptr) no file at all.
    for (const char* servers : std::initializer_list<const char*>{
             "", "[List]\r\nServerCount=2\r\n[Server0]\r\nPath=\r\n", nullptr}) {
        Program app;
        if (servers)
            WriteFile(app.File("Servers.ini"), servers);
        else
            fs::remove(app.File("Servers.ini"));
        // Launches without waiting for a main window, since none is expected; the message box is
        // looked for instead.
        app.First() = app.Launch();
        HWND box = FindMessageBox(L"Quillon");
        ASSERT_TRUE(box);
        EXPECT_EQ(MessageBoxText(box),
                  L"Server list empty. Download latest version of program and and install.");
        // Posting IDOK dismisses the box, after which the process must exit with code 1.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(app.First().WaitExit(), 1u);
        // Nothing was saved and nothing started.
        EXPECT_FALSE(fs::exists(app.File("QuillApp.ini")));
    }
}

// Set by ReceiverProc when the hot-key message arrives, and cleared again before the check that
// the hooks are gone.
bool received = false;

LRESULT CALLBACK ReceiverProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == quill::WM_HOTKEYPRESSED) received = true;
    return DefWindowProcW(h, m, wp, lp);
}

TEST(Startup, HotKeyIsPostedToTheWindowNamedInTheRecord) {
    Program app;
    ASSERT_TRUE(app.StartAndWaitForWindow());

    // A window of ours takes the focus (hooks see input to Wine windows only) and the record
    // names it as the receiver.
    WNDCLASSW wc{};
    wc.lpfnWndProc = ReceiverProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"E2EReceiver";
    RegisterClassW(&wc);
    HWND receiver = CreateWindowW(L"E2EReceiver", L"receiver", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  100, 100, 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(receiver);
    SetForegroundWindow(receiver);
    SetFocus(receiver);
    // From here the program's record names the receiver, so the hot key should be posted to it and
    // not to the program's own window.
    app.WriteMainWindowField(receiver);

    // Presses every key in order, then releases them in reverse, all in one SendInput call:
    // {VK_MENU, '1'} gives Alt down, 1 down, 1 up, Alt up.
    auto press = [](std::initializer_list<WORD> keys) {
        std::vector<INPUT> in;
        for (WORD k : keys) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = k;
            in.push_back(i);
        }
        for (auto it = keys.end(); it != keys.begin();) {
            INPUT i{};
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = *--it;
            i.ki.dwFlags = KEYEVENTF_KEYUP;
            in.push_back(i);
        }
        SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
    };
    press({VK_CONTROL, '1'});
    // Nothing may arrive within 500 ms for Ctrl+1, since only the Alt modifier matches the
    // default.
    EXPECT_FALSE(WaitFor([] { return received; }, 500ms)) << "Ctrl+1 is not the hot key";
    press({VK_MENU, '1'});
    EXPECT_TRUE(WaitFor([] { return received; })) << "Alt+1 did not arrive";

    // Once the program has ended, its hooks are gone.
    EXPECT_EQ(app.CloseAll(), 0u);
    // Cleared after CloseAll, so a later true could only come from a press made once the program
    // has ended.
    received = false;
    SetForegroundWindow(receiver);
    press({VK_MENU, '1'});
    EXPECT_FALSE(WaitFor([] { return received; }, 1s));
    DestroyWindow(receiver);
}

TEST(Startup, ErrorsInWindowEventsAreReportedAndTheProgramGoesOn) {
    // A settings file that cannot be written: saving at the end of creation raises.
    Program app;
    // A directory at the settings file's path makes every write of that file fail.
    fs::create_directory(app.File("QuillApp.ini"));
    HWND w = app.StartAndWaitForWindow(L"", false);
    ASSERT_TRUE(w);
    HWND box = FindMessageBox(L"Quillon");
    ASSERT_TRUE(box);
    std::wstring text = MessageBoxText(box);
    // rfind from position 0 checks that the text starts with the phrase; the file name must appear
    // somewhere in it too.
    EXPECT_EQ(text.rfind(L"Unable to write to ", 0), 0u) << text;
    EXPECT_NE(text.find(L"QuillApp.ini"), std::wstring::npos) << text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // #32770 is the dialog class that message boxes use; the box must close and the program must
    // keep running.
    EXPECT_TRUE(WaitFor([] { return !FindWindowW(L"#32770", L"Quillon"); }));
    EXPECT_TRUE(app.First().Running());

    // The save at the end fails the same way; the program still ends normally.
    EXPECT_EQ(app.SecondStart(L"closeall"), 0u);
    HWND closing = FindMessageBox(L"Quillon");
    ASSERT_TRUE(closing);
    PostMessageW(closing, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(app.First().WaitExit(), 0u);
}

TEST(Startup, CrashReportLibraryGetsTheError) {
    Program app;
    fs::create_directory(app.File("QuillApp.ini"));
    // With ErrorHandler.dll beside the program, the error must reach that library and no message
    // box may appear, as the last checks show.
    fs::copy_file(QUILLON_ERROR_HANDLER_STUB, app.File("ErrorHandler.dll"));
    fs::path log = app.File("report.txt");
    // The variable names the log file; it is set only for the start and then removed from this
    // process's environment.
    SetEnvironmentVariableW(L"QUILL_ERROR_HANDLER_LOG", log.wstring().c_str());
    HWND w = app.StartAndWaitForWindow(L"", false);
    SetEnvironmentVariableW(L"QUILL_ERROR_HANDLER_LOG", nullptr);
    ASSERT_TRUE(w);
    // The report is written by the started process, so the test polls until the log exists and has
    // content.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(log) && fs::file_size(log) > 0; }));
    std::string report = ReadFile(log);
    EXPECT_NE(report.find("Unable to write to "), std::string::npos) << report;
    EXPECT_NE(report.find("\nQuillon\nmailto:"), std::string::npos) << report;
    EXPECT_NE(report.find("subject=Error: Quillon%20%20ver%203.0%20%20build%20011"),
              std::string::npos)
        << report;
    EXPECT_FALSE(FindWindowW(L"#32770", L"Quillon"));
    EXPECT_EQ(app.CloseAll(), 0u);
}

// Files a user might have broken: the program starts with defaults or empty lists.
TEST(Startup, BrokenFilesStartWithDefaults) {
    std::string binary;
    // Since 131 is odd, (i * 131) & 0xFF runs through all 256 byte values in each block of 256,
    // giving 4096 bytes that hold every value, NUL included, sixteen times.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
    // Lines are added until the text passes 8 MiB; each key carries the length so far, so no two
    // keys repeat.
    std::string huge = "[Params]\r\n";
    while (huge.size() < (8u << 20)) huge += "Key" + std::to_string(huge.size()) + "=value\r\n";
    struct Case {
        const char* name;
        const char* file;
        std::string content;
    } cases[] = {
        {"binary settings", "QuillApp.ini", binary},
        {"truncated settings", "QuillApp.ini", "[Params]\r\nLeft=12"},
        {"huge settings", "QuillApp.ini", huge},
        {"absurd server count", "Servers.ini",
         "[List]\r\nServerCount=2147483647\r\n[Server0]\r\nPath=http://127.0.0.1:8080/\r\n"},
        {"negative pair count", "Languages.ini", "[Params]\r\nPairCount=-5\r\n"},
        {"absurd pair count", "Languages.ini", "[Params]\r\nPairCount=2147483647\r\n"},
        {"binary resources", "Resources.ini", binary},
    };
    // Each case gets a new Program and one broken file; a window must appear with no message box,
    // and the process must end with code 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program app;
        WriteFile(app.File(c.file), c.content);
        HWND w = app.StartAndWaitForWindow();
        EXPECT_TRUE(w);
        EXPECT_FALSE(FindWindowW(L"#32770", L"Quillon"));
        EXPECT_EQ(app.CloseAll(), 0u);
    }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// State for RightmostToolbar: the toolbar with the largest right edge so far and that edge, begun
// at LONG_MIN so the first toolbar found replaces it.
struct ToolbarSearch {
    HWND found;
    LONG right;
};

// Returns TRUE every time so EnumChildWindows visits every descendant; the class name and the
// screen rectangle decide the pick.
BOOL CALLBACK RightmostToolbar(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<ToolbarSearch*>(lp);
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    RECT r;
    GetWindowRect(w, &r);
    if (std::wstring(cls) == L"ToolbarWindow32" && r.right > s->right) {
        s->found = w;
        s->right = r.right;
    }
    return TRUE;
}

bool Topmost(HWND w) { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

TEST(MainWindow, AlwaysOnTopTakesEffectAtTheNextDeactivationAndIsSaved) {
    Program app;
    WriteFile(app.File("QuillApp.ini"), "[Params]\r\nStayOnTop=1\r\n");
    HWND w = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(w);
    // Shown with the switch on: topmost.
    EXPECT_TRUE(WaitFor([&] { return Topmost(w); }));

    // The button at the right end of the toolbar panel turns it off; saved at once, applied
    // only when the application is deactivated.
    ToolbarSearch search{nullptr, LONG_MIN};
    EnumChildWindows(w, RightmostToolbar, reinterpret_cast<LPARAM>(&search));
    ASSERT_TRUE(search.found);
    // A press and release at (10, 10) in the toolbar's client area; both are sent, so each is
    // handled before the next line runs.
    SendMessageW(search.found, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    SendMessageW(search.found, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_TRUE(WaitFor([&] {
        return IniValue(ReadFile(app.File("QuillApp.ini")), "StayOnTop") == std::string("0");
    }));
    // Saved but not yet applied: the window stays topmost until the application is deactivated.
    EXPECT_TRUE(Topmost(w));

    // A popup of the test process taken to the foreground deactivates the program.
    HWND other = CreateWindowW(L"STATIC", L"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(other);
    EXPECT_TRUE(WaitFor([&] { return !Topmost(w); }));
    DestroyWindow(other);
    EXPECT_EQ(app.CloseAll(), 0u);
    // The value switched off must survive the final save.
    EXPECT_EQ(IniValue(ReadFile(app.File("QuillApp.ini")), "StayOnTop"), "0");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

struct ChildSearch {
    const wchar_t* cls;
    HWND found;
};

// Compares class names without regard to case and returns FALSE at the first match to stop the
// enumeration; found stays null if no child matches.
BOOL CALLBACK FirstChildOfClass(HWND w, LPARAM lp) {
    auto* s = reinterpret_cast<ChildSearch*>(lp);
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    if (lstrcmpiW(cls, s->cls) == 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

TEST(MainWindow, PanesHaveAContextMenu) {
    Program app;
    HWND w = app.StartAndWaitForWindow(L"showwindow");
    ASSERT_TRUE(w);
    ChildSearch pane{L"RICHEDIT50W", nullptr};
    EnumChildWindows(w, FirstChildOfClass, reinterpret_cast<LPARAM>(&pane));
    ASSERT_TRUE(pane.found);
    RECT r;
    GetWindowRect(pane.found, &r);
    // wParam names the pane and lParam holds screen coordinates 20 pixels inside its top-left
    // corner, as WM_CONTEXTMENU carries them.
    PostMessageW(w, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(pane.found),
                 MAKELPARAM(r.left + 20, r.top + 20));
    // #32768 is the system class of popup menu windows.
    EXPECT_TRUE(WaitFor([] { return FindWindowW(L"#32768", nullptr) != nullptr; }));
    // WM_CANCELMODE ends the menu's modal loop; the menu window may then be destroyed or only
    // hidden, so both count.
    PostMessageW(w, WM_CANCELMODE, 0, 0);
    EXPECT_TRUE(WaitFor([] {
        HWND m = FindWindowW(L"#32768", nullptr);
        return !m || !IsWindowVisible(m);
    }));
    EXPECT_EQ(app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

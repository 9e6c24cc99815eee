// Sysapi.dll with its real low-level hooks, fed with SendInput and watched from a focused window
// of the test's own (which sees the keys) and a hidden window named in the record (the target).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win/handle.h"
#include "core/shell/sys_params.h"

namespace quill {
namespace {

using Call = BOOL(WINAPI*)();
using GetParams = SysParams*(WINAPI*)();

struct Seen {
    int hot = 0;           // WM_HOTKEYPRESSED at the target window
    int threadHot = 0;     // WM_HOTKEYPRESSED posted to no window (to the thread)
    int digitDown = 0;     // key-downs of '1' at the focused window
    int digitOther = 0;    // its key-ups and characters
    int letterDown = 0;    // key-downs of 'C' at the focused window
    int menu = 0;          // menu-bar activations by a lone Alt (SC_KEYMENU with no character)
    bool marker = false;   // the end-of-case key arrived
};
Seen g_seen;

constexpr WORD kMarkerKey = VK_F24;

LRESULT CALLBACK FocusProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (wp == '1') ++g_seen.digitDown;
        if (wp == 'C') ++g_seen.letterDown;
        if (wp == kMarkerKey) g_seen.marker = true;
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
        if (wp == '1' || wp == '!') ++g_seen.digitOther;
        break;
    case WM_SYSCOMMAND:
        // Never let DefWindowProc enter its menu loop, which would take the keyboard.
        if ((wp & 0xFFF0) == SC_KEYMENU) {
            if (lp == 0) ++g_seen.menu;
            return 0;
        }
        break;
    }
    return DefWindowProcW(wnd, msg, wp, lp);
}

LRESULT CALLBACK TargetProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_HOTKEYPRESSED) ++g_seen.hot;
    return DefWindowProcW(wnd, msg, wp, lp);
}

// Pumps this thread's messages (and so runs the hooks) until done() or the deadline.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 2000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!msg.hwnd && msg.message == WM_HOTKEYPRESSED) ++g_seen.threadHot;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    }
}

using Input = std::vector<INPUT>;

INPUT Key(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    if (vk == VK_RMENU || vk == VK_RCONTROL) in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    if (up) in.ki.dwFlags |= KEYEVENTF_KEYUP;
    return in;
}
INPUT Down(WORD vk) { return Key(vk, false); }
INPUT Up(WORD vk) { return Key(vk, true); }

INPUT Mouse(DWORD flags, POINT screen = {}) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    if (flags & MOUSEEVENTF_ABSOLUTE) {
        in.mi.dx = MulDiv(screen.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        in.mi.dy = MulDiv(screen.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    return in;
}
INPUT MoveTo(POINT p) { return Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p); }
INPUT LeftDown() { return Mouse(MOUSEEVENTF_LEFTDOWN); }
INPUT LeftUp() { return Mouse(MOUSEEVENTF_LEFTUP); }

// Held modifiers wrapped around some input: Hold({VK_LMENU}, {...}).
Input Hold(std::vector<WORD> keys, Input inner) {
    Input all;
    for (WORD k : keys) all.push_back(Down(k));
    all.insert(all.end(), inner.begin(), inner.end());
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) all.push_back(Up(*k));
    return all;
}
Input Press(WORD vk) { return {Down(vk), Up(vk)}; }
// The same input as our own libraries inject it.
Input Marked(Input input) {
    for (INPUT& in : input) in.ki.dwExtraInfo = kOwnInputMark;
    return input;
}

class HookLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_.reset(LoadLibraryA(SYSAPI_PATH));
        ASSERT_TRUE(module_) << "cannot load " << SYSAPI_PATH << ", error " << GetLastError();
        auto get = Export<GetParams>("GetSysParams");
        startKeyboard_ = Export("StartKeyboard");
        stopKeyboard_ = Export("StopKeyboard");
        startMouse_ = Export("StartMouse");
        stopMouse_ = Export("StopMouse");
        ASSERT_TRUE(get && startKeyboard_ && stopKeyboard_ && startMouse_ && stopMouse_);
        params_ = get();
        ASSERT_NE(params_, nullptr);

        HINSTANCE self = GetModuleHandleW(nullptr);
        WNDCLASSW focus{};
        focus.lpfnWndProc = FocusProc;
        focus.hInstance = self;
        focus.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        focus.lpszClassName = L"HookLibFocus";
        WNDCLASSW target{};
        target.lpfnWndProc = TargetProc;
        target.hInstance = self;
        target.lpszClassName = L"HookLibTarget";
        ASSERT_TRUE(RegisterClassW(&focus) && RegisterClassW(&target));
        focusWnd_.reset(CreateWindowExW(0, focus.lpszClassName, L"hook test",
                                        WS_OVERLAPPEDWINDOW | WS_VISIBLE, kOrigin.x, kOrigin.y,
                                        600, 400, nullptr, nullptr, self, nullptr));
        targetWnd_.reset(CreateWindowExW(0, target.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                         nullptr, nullptr, self, nullptr));
        ASSERT_TRUE(focusWnd_ && targetWnd_);
    }

    static void TearDownTestSuite() {
        focusWnd_.reset();
        targetWnd_.reset();
        module_.reset();
    }

    template <class F = Call>
    static F Export(const char* name) {
        // Through a generic function pointer: FARPROC's own signature means nothing.
        FARPROC f = GetProcAddress(module_.get(), name);
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
    }

    void SetUp() override {
        ASSERT_TRUE(module_ && focusWnd_);
        std::memset(params_, 0, sizeof(SysParams));
        params_->hotKeys[hkKeyboard] = {'1', ssAlt};
        params_->hotKeys[hkMouse] = {0, ssAlt};
        params_->mainWindow = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(
            targetWnd_.get()));
        SetForegroundWindow(focusWnd_.get());
        SetFocus(focusWnd_.get());
        ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == focusWnd_.get(); }));
    }

    void TearDown() override {
        stopKeyboard_();
        stopMouse_();
    }

    // Sends the input, then a marker key; input is delivered in order, so once the marker
    // reaches the window every hook call for the case has happened and its posts are handled.
    static void Play(const Input& input) {
        g_seen = Seen{};
        Input all = input;
        all.push_back(Down(kMarkerKey));
        all.push_back(Up(kMarkerKey));
        ASSERT_EQ(SendInput(static_cast<UINT>(all.size()), all.data(), sizeof(INPUT)),
                  all.size());
        ASSERT_TRUE(PumpUntil([] { return g_seen.marker; })) << "the marker key never arrived";
    }

    static POINT Screen(int x, int y) { return {kOrigin.x + x, kOrigin.y + y}; }

    static constexpr POINT kOrigin{100, 100};
    static inline UniqueHandle<handle_traits::Module> module_;
    static inline UniqueHandle<handle_traits::Window> focusWnd_, targetWnd_;
    static inline SysParams* params_;
    static inline Call startKeyboard_, stopKeyboard_, startMouse_, stopMouse_;
};

TEST_F(HookLibrary, RecordKeepsItsAddressAndLayout) {
    auto get = Export<GetParams>("GetSysParams");
    EXPECT_EQ(get(), params_);
    params_->hotKeys[hkMouse] = {0, ssShift | ssCtrl};
    params_->hotKeys[hkKeyboard] = {0x1234, ssAlt};
    std::strcpy(params_->appName, "x.exe");
    params_->instanceHandle = 0x11223344;
    params_->mainWindow = 0x55667788;
    const auto* b = reinterpret_cast<const unsigned char*>(get());
    EXPECT_EQ(b[8 + 2], ssShift | ssCtrl);
    EXPECT_EQ(b[11], 0x34);
    EXPECT_EQ(b[12], 0x12);
    EXPECT_EQ(b[13], ssAlt);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 20)), "x.exe");
    std::uint32_t instance, window;
    std::memcpy(&instance, b + 284, 4);
    std::memcpy(&window, b + 288, 4);
    EXPECT_EQ(instance, 0x11223344u);
    EXPECT_EQ(window, 0x55667788u);
}

enum class Digit { Swallowed, Passes, NotPressed };

struct Case {
    const char* name;
    Input input;
    int hot;
    Digit digit;  // what the focused window saw of the '1' key
    int menu;     // -1: not checked
};

TEST_F(HookLibrary, KeyboardHotKeyFiresOnlyForItsExactModifiers) {
    // Three downs: the key's auto-repeat.
    const Input altOne = Hold({VK_LMENU}, {Down('1'), Down('1'), Down('1'), Up('1')});
    const std::vector<Case> cases = {
        {"Alt+1 with auto-repeat", altOne, 1, Digit::Swallowed, 0},
        {"right Alt+1", Hold({VK_RMENU}, Press('1')), 1, Digit::Swallowed, 0},
        {"Alt+1 twice", Hold({VK_LMENU}, {Down('1'), Up('1'), Down('1'), Up('1')}), 2,
         Digit::Swallowed, 0},
        {"Ctrl+1", Hold({VK_LCONTROL}, Press('1')), 0, Digit::Passes, -1},
        {"Alt+Shift+1", Hold({VK_LMENU, VK_LSHIFT}, Press('1')), 0, Digit::Passes, -1},
        {"Ctrl+Alt+1", Hold({VK_RCONTROL, VK_LMENU}, Press('1')), 0, Digit::Passes, -1},
        {"Win+Alt+1", Hold({VK_LWIN, VK_LMENU}, Press('1')), 0, Digit::Passes, -1},
        {"1 alone", Press('1'), 0, Digit::Passes, -1},
        {"Alt+2", Hold({VK_LMENU}, Press('2')), 0, Digit::NotPressed, -1},
        // Shows that the menu check above can fail: a lone Alt does activate the menu bar.
        {"Alt alone", Press(VK_LMENU), 0, Digit::NotPressed, 1},
    };
    ASSERT_TRUE(startKeyboard_());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Play(c.input);
        EXPECT_EQ(g_seen.hot, c.hot);
        EXPECT_EQ(g_seen.threadHot, 0);
        if (c.digit == Digit::Swallowed) {
            EXPECT_EQ(g_seen.digitDown + g_seen.digitOther, 0);
        } else if (c.digit == Digit::Passes) {
            EXPECT_GT(g_seen.digitDown, 0);
        }
        if (c.menu >= 0) {
            EXPECT_EQ(g_seen.menu, c.menu);
        }
    }
}

TEST_F(HookLibrary, KeyboardHotKeyNamesTheForegroundApplication) {
    std::strcpy(params_->appName, "stale");
    ASSERT_TRUE(startKeyboard_());
    Play(Hold({VK_LMENU}, Press('1')));
    ASSERT_EQ(g_seen.hot, 1);
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    const wchar_t* slash = wcsrchr(path, L'\\');
    char expected[MAX_PATH];
    WideCharToMultiByte(CP_ACP, 0, slash ? slash + 1 : path, -1, expected, MAX_PATH, nullptr,
                        nullptr);
    EXPECT_EQ(lstrcmpiA(params_->appName, expected), 0) << params_->appName;
}

TEST_F(HookLibrary, StartingTwiceHooksOnceAndStopUnhooks) {
    ASSERT_TRUE(startKeyboard_());
    ASSERT_TRUE(startKeyboard_());
    Play(Hold({VK_LMENU}, Press('1')));
    EXPECT_EQ(g_seen.hot, 1);

    // A second hook left behind by the second start would still fire here.
    ASSERT_TRUE(stopKeyboard_());
    Play(Hold({VK_LMENU}, Press('1')));
    EXPECT_EQ(g_seen.hot, 0);
    EXPECT_GT(g_seen.digitDown, 0);
    EXPECT_TRUE(stopKeyboard_());

    ASSERT_TRUE(startKeyboard_());
    Play(Hold({VK_LMENU}, Press('1')));
    EXPECT_EQ(g_seen.hot, 1);
}

TEST_F(HookLibrary, WithoutATargetWindowNothingIsPostedAndTheKeyPasses) {
    HWND gone = CreateWindowExW(0, L"HookLibTarget", L"", 0, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(gone);
    DestroyWindow(gone);
    ASSERT_TRUE(startKeyboard_());
    ASSERT_TRUE(startMouse_());
    for (HWND target : {HWND{}, gone}) {
        params_->mainWindow = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(target));
        Play(Hold({VK_LMENU}, Press('1')));
        EXPECT_EQ(g_seen.threadHot, 0);
        EXPECT_GT(g_seen.digitDown, 0);
    }
}

TEST_F(HookLibrary, OwnInjectedInputIsPassedOnAndOnlyThat) {
    struct MarkCase {
        const char* name;
        HotKeyEntry hot;
        Input input;
        int fired;
        bool keyPasses;  // the hot key's own key reached the window
    };
    const std::vector<MarkCase> cases = {
        {"our Alt+1", {'1', ssAlt}, Marked(Hold({VK_LMENU}, Press('1'))), 0, true},
        {"another program's Alt+1", {'1', ssAlt}, Hold({VK_LMENU}, Press('1')), 1, false},
        // With Ctrl+C as the hot key, the copy keys sent for it must not fire it again.
        {"our Ctrl+C", {'C', ssCtrl}, Marked(Hold({VK_LCONTROL}, Press('C'))), 0, true},
        {"our C under the user's Ctrl", {'C', ssCtrl},
         {Down(VK_LCONTROL), Marked(Press('C'))[0], Marked(Press('C'))[1], Up(VK_LCONTROL)}, 0,
         true},
        {"the user's Ctrl+C", {'C', ssCtrl}, Hold({VK_LCONTROL}, Press('C')), 1, false},
    };
    ASSERT_TRUE(startKeyboard_());
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        params_->hotKeys[hkKeyboard] = c.hot;
        Play(c.input);
        EXPECT_EQ(g_seen.hot, c.fired);
        const int keyDowns = c.hot.vk == 'C' ? g_seen.letterDown : g_seen.digitDown;
        EXPECT_EQ(keyDowns > 0, c.keyPasses);
    }
}

TEST_F(HookLibrary, HooksAnswerWhileTheThreadThatStartedThemWaits) {
    // The system drops a low-level hook that does not answer in time. This thread starts the
    // hooks and then blocks without handling a message until a helper thread, which owns the
    // target window and types the hot key, has seen the notification.
    ASSERT_TRUE(startKeyboard_());
    ASSERT_TRUE(startMouse_());
    g_seen = Seen{};
    bool fired = false;
    std::thread helper([&] {
        HWND target = CreateWindowExW(0, L"HookLibTarget", L"", WS_OVERLAPPED, 0, 0, 10, 10,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!target) return;
        params_->mainWindow = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(target));
        Input keys = Hold({VK_LMENU}, Press('1'));
        SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
        fired = PumpUntil([] { return g_seen.hot > 0; }, 5000);
        DestroyWindow(target);
    });
    helper.join();
    EXPECT_TRUE(fired);
    EXPECT_EQ(g_seen.hot, 1);
    // The keys held for this thread meanwhile were swallowed, not lost: nothing of '1' arrives.
    Play({});
    EXPECT_EQ(g_seen.digitDown, 0);
}

struct MouseCase {
    const char* name;
    std::uint8_t modifiers;  // HotKeys[Mouse].Shift
    std::vector<WORD> held;
    int dx, dy;              // where the button goes up, from where it went down
    bool doubleClick;
    int hot;
};

TEST_F(HookLibrary, MouseSelectionFiresWithExactlyItsModifiers) {
    const std::vector<MouseCase> cases = {
        {"Alt+drag", ssAlt, {VK_LMENU}, 60, 20, false, 1},
        {"Alt+double click", ssAlt, {VK_LMENU}, 0, 0, true, 1},
        {"Alt+click", ssAlt, {VK_LMENU}, 0, 0, false, 0},
        {"Alt+1-pixel jitter", ssAlt, {VK_LMENU}, 1, 1, false, 0},
        {"drag without modifiers", ssAlt, {}, 60, 20, false, 0},
        {"Ctrl+Alt+drag", ssAlt, {VK_LCONTROL, VK_LMENU}, 60, 20, false, 0},
        {"Shift+Ctrl+drag", ssShift | ssCtrl, {VK_RSHIFT, VK_RCONTROL}, -40, 30, false, 1},
        {"drag, mouse hot key off", 0, {}, 60, 20, false, 0},
        {"double click, mouse hot key off", 0, {}, 0, 0, true, 0},
    };
    ASSERT_TRUE(startMouse_());
    int row = 0;
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.name);
        params_->hotKeys[hkMouse].shift = c.modifiers;
        // Each case at its own place, so no press pairs with the previous case's into a double
        // click.
        const POINT at = Screen(100 + 40 * (row % 8), 80 + 90 * (row / 8));
        ++row;
        const POINT to{at.x + c.dx, at.y + c.dy};
        Input gesture = {MoveTo(at), LeftDown(), MoveTo(to), LeftUp()};
        if (c.doubleClick) gesture.insert(gesture.end(), {LeftDown(), LeftUp()});
        Play(Hold(c.held, gesture));
        EXPECT_EQ(g_seen.hot, c.hot);
        if (c.hot) {
            EXPECT_EQ(g_seen.menu, 0) << "releasing Alt activated the menu bar";
        }
    }
}

}  // namespace
}  // namespace quill

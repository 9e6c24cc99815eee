// The hot-key recorder, the Options dialog and the startup tip as real windows in this process:
// keys sent to the recorder with the modifier state set for this thread, the dialog driven from
// a second thread with real keyboard input while its modal loop runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/control_ids.h"
#include "app/hint_form.h"
#include "app/hotkey_edit.h"
#include "app/options_dialog.h"
#include "win/dpi.h"
#include "win/helpers.h"
#include "win/startup_shortcut.h"
#include "core/shell/sys_params.h"

namespace quill {
namespace {

using namespace ids;

using namespace std::chrono_literals;

// Pumps this thread's messages, with translation, every 10 ms until done returns true or the
// timeout passes; with a predicate that never holds it serves as a timed pump.
template <class F>
bool WaitUntil(F done, std::chrono::milliseconds timeout = 5s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(10);
    }
    return true;
}

// WM_GETTEXT with 256 copies at most 255 characters plus the terminator, so longer text comes back
// cut.
std::wstring Text(HWND w) {
    wchar_t buf[256] = {};
    SendMessageW(w, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buf));
    return buf;
}

// This thread's modifier keys as the recorder will read them.
void HoldModifiers(std::uint8_t shift) {
    // The 0x80 bit marks a key as down in this thread's key state, which is what GetKeyState
    // reports to the recorder; all other keys keep their current state.
    BYTE state[256];
    GetKeyboardState(state);
    state[VK_SHIFT] = (shift & ssShift) ? 0x80 : 0;
    state[VK_CONTROL] = (shift & ssCtrl) ? 0x80 : 0;
    state[VK_MENU] = (shift & ssAlt) ? 0x80 : 0;
    SetKeyboardState(state);
}

// A key press as the system delivers it: with Alt (and F10) it is a system key.
LRESULT Press(HWND edit, WORD vk, std::uint8_t shift) {
    HoldModifiers(shift);
    // Alt makes any key a system key, and F10 is one even alone, so these go as WM_SYSKEYDOWN the
    // way the system sends them.
    const bool system = (shift & ssAlt) || vk == VK_F10;
    // lParam holds repeat count 1 in the low bits and the scan code from bit 16; bit 29, set next,
    // is the context bit that says Alt is held.
    LPARAM lp = 1 | static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16);
    if (shift & ssAlt) lp |= 1 << 29;
    LRESULT r = SendMessageW(edit, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lp);
    // Modifiers are released right after, so the next press starts with none held.
    HoldModifiers(0);
    return r;
}

class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        parent_ = CreateWindowExW(0, L"STATIC", L"recorder", WS_POPUP, 0, 0, 200, 60, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(parent_);
        // Control id 1, a 180 by 25 box; onChange counts every change the recorder reports, so
        // tests can tell keyboard edits from property sets.
        edit_.Create(parent_, 1, RECT{0, 0, 180, 25}, ES_CENTER);
        edit_.onChange = [this] { ++changes_; };
    }
    void TearDown() override { DestroyWindow(parent_); }

    HWND parent_ = nullptr;
    HotKeyEdit edit_;
    int changes_ = 0;
};

TEST_F(RecorderTest, PropertiesRaiseNoChangeAndRecordingOffClears) {
    edit_.SetKey('1');
    edit_.SetShift(ssAlt);
    EXPECT_EQ(Text(edit_.hwnd()), ShortcutToText('1', ssAlt));
    // Turning key recording off drops the recorded key at once and leaves only the modifier shown.
    edit_.SetProcessKey(false);
    EXPECT_EQ(edit_.Key(), 0);
    EXPECT_EQ(Text(edit_.hwnd()), ShortcutToText(0, ssAlt));
    edit_.SetKey('2');  // ignored while keys are not recorded
    EXPECT_EQ(edit_.Key(), 0);
    // With both off nothing is left and the text is empty, and none of these setters raised
    // onChange.
    edit_.SetProcessShift(false);
    EXPECT_EQ(edit_.Shift(), 0);
    EXPECT_EQ(Text(edit_.hwnd()), L"");
    EXPECT_EQ(changes_, 0);
}

TEST_F(RecorderTest, KeyboardEditRecordsKeysWithTheirModifiers) {
    edit_.SetKey('1');
    edit_.SetShift(ssAlt);
    struct Step {
        WORD vk;
        std::uint8_t held;
        WORD key;  // expected afterwards
        std::uint8_t shift;
        bool change;
    };
    // Each row presses vk with held down, then gives the expected key, modifiers and whether
    // onChange fired; repeating the shown combination, as the first and fifth rows do, is no
    // change. Backspace, Esc, Space and Delete with no modifier clear it, while Delete with Ctrl
    // and F10 alone are recorded.
    const Step steps[] = {
        {'1', ssAlt, '1', ssAlt, false},                      // what is shown already
        {VK_CONTROL, ssCtrl, '1', ssAlt, false},              // modifiers alone show nothing
        {VK_SHIFT, ssShift | ssCtrl, '1', ssAlt, false},
        {'T', ssShift | ssCtrl, 'T', ssShift | ssCtrl, true},
        {'T', ssShift | ssCtrl, 'T', ssShift | ssCtrl, false},
        {VK_BACK, 0, 0, 0, true},                             // clears
        {VK_F4, ssAlt, VK_F4, ssAlt, true},                   // a system key is recorded too
        {VK_ESCAPE, 0, 0, 0, true},
        {VK_DELETE, ssCtrl, VK_DELETE, ssCtrl, true},         // with a modifier it is a key
        {VK_SPACE, 0, 0, 0, true},
        {VK_F10, 0, VK_F10, 0, true},
        {VK_DELETE, 0, 0, 0, true},
        {'Q', ssShift | ssCtrl | ssAlt, 'Q', ssShift | ssCtrl | ssAlt, true},
    };
    int expectedChanges = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "vk " << s.vk << " held " << int{s.held});
        Press(edit_.hwnd(), s.vk, s.held);
        if (s.change) ++expectedChanges;
        EXPECT_EQ(edit_.Key(), s.key);
        EXPECT_EQ(edit_.Shift(), s.shift);
        EXPECT_EQ(changes_, expectedChanges);
        // The text always matches ShortcutToText of the expected pair, including the empty pair
        // after a clear.
        EXPECT_EQ(Text(edit_.hwnd()), ShortcutToText(s.key, s.shift));
    }
}

TEST_F(RecorderTest, MouseEditRecordsOnlyModifiers) {
    // With key recording off, keys only carry their modifiers in, the way the mouse combination is
    // set.
    edit_.SetProcessKey(false);
    edit_.SetShift(ssAlt);
    // Alt is already shown, so pressing it again counts no change.
    Press(edit_.hwnd(), VK_MENU, ssAlt);
    EXPECT_EQ(changes_, 0);
    Press(edit_.hwnd(), VK_CONTROL, ssCtrl);
    EXPECT_EQ(edit_.Shift(), ssCtrl);
    EXPECT_EQ(edit_.Key(), 0);
    // A letter with Shift+Alt records just Shift+Alt; the key stays 0.
    Press(edit_.hwnd(), 'T', ssShift | ssAlt);
    EXPECT_EQ(edit_.Shift(), ssShift | ssAlt);
    EXPECT_EQ(edit_.Key(), 0);
    EXPECT_EQ(Text(edit_.hwnd()), ShortcutToText(0, ssShift | ssAlt));
    Press(edit_.hwnd(), 'A', 0);  // a key without modifiers empties it
    EXPECT_EQ(edit_.Shift(), 0);
    EXPECT_EQ(Text(edit_.hwnd()), L"");
    // Three changes: Ctrl, then Shift+Alt, then the clear.
    EXPECT_EQ(changes_, 3);
}

TEST_F(RecorderTest, NothingCanBeTypedPastedOrCut) {
    edit_.SetKey('1');
    edit_.SetShift(ssAlt);
    const std::wstring shown = Text(edit_.hwnd());
    // Through the message loop, which turns the key into a character.
    PostMessageW(edit_.hwnd(), WM_KEYDOWN, '1', 1 | (MapVirtualKeyW('1', 0) << 16));
    // Both go through the queue, so WaitUntil's TranslateMessage also makes a WM_CHAR from the key
    // down, next to this 'x'.
    PostMessageW(edit_.hwnd(), WM_CHAR, L'x', 1);
    WaitUntil([] { return false; }, 100ms);
    // Only the key is recorded, now without Alt since no modifier is held, and neither character
    // reaches the text.
    EXPECT_EQ(Text(edit_.hwnd()), ShortcutToText('1', 0));

    const std::wstring recorded = Text(edit_.hwnd());
    if (OpenClipboard(nullptr)) {
        EmptyClipboard();
        // 8 bytes hold "zzz" and its terminator as four wide characters; the clipboard owns the
        // memory once SetClipboardData succeeds.
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 8);
        lstrcpyW(static_cast<wchar_t*>(GlobalLock(g)), L"zzz");
        GlobalUnlock(g);
        SetClipboardData(CF_UNICODETEXT, g);
        CloseClipboard();
    }
    // Selecting everything gives cut and clear something to act on; the text must still stay as
    // recorded, with the one change from the posted key.
    SendMessageW(edit_.hwnd(), EM_SETSEL, 0, -1);
    for (UINT m : {WM_PASTE, WM_CUT, WM_CLEAR, WM_UNDO}) SendMessageW(edit_.hwnd(), m, 0, 0);
    EXPECT_EQ(Text(edit_.hwnd()), recorded);
    EXPECT_EQ(changes_, 1);
}

// The placeholder is matched in any letter case and may run straight into the next one; without
// the final s, or a lone %, nothing is replaced.
TEST(HotkeysPlaceholder, ReplacedInAnyLetterCase) {
    EXPECT_EQ(ReplaceHotkeysPlaceholder(L"press %Hotkeys or %HOTKEYS, %hotkeyS%hotkeys", L"Alt+1"),
              L"press Alt+1 or Alt+1, Alt+1Alt+1");
    EXPECT_EQ(ReplaceHotkeysPlaceholder(L"%Hotkey and %", L"x"), L"%Hotkey and %");
}

// ---- the dialog

constexpr wchar_t kShortcutName[] = L"QuillonOptionsTest";

// Owns the settings and hot-key table the dialog edits and logs the stop, start and save callbacks
// in call order; the lambdas capture this, so the Host must outlive the dialog and stay where it
// is.
struct Host {
    Settings settings;
    HotKeyEntry hotKeys[hkCount] = {{0, ssAlt}, {'1', ssAlt}, {37, ssCtrl}, {39, ssCtrl}};
    std::vector<std::string> calls;

    OptionsHost Make() {
        return OptionsHost{settings,
                           hotKeys,
                           kShortcutName,
                           L"C:\\windows\\notepad.exe",
                           [this] { calls.push_back("stop"); },
                           [this] { calls.push_back("start"); },
                           [this] { calls.push_back("save"); },
                           L""};
    }
};

// Real input goes to the foreground window's focused control, which is why the tests bring the
// dialog forward first; the events go in one batch, in order.
void SendKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> in;
    for (auto [vk, down] : keys) {
        INPUT i{};
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        in.push_back(i);
    }
    SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// Shows the dialog modally on this thread while `drive` runs on another with the dialog's
// handle; returns the dialog's result.
INT_PTR RunDialog(OptionsDialog& dialog, const std::function<void(HWND)>& drive) {
    // The driver polls from its own thread: up to 5 s for the handle, then up to 5 s for the
    // dialog to become visible; on a timeout it sets ok to false and returns without driving.
    std::atomic<bool> ok{true};
    std::thread driver([&] {
        HWND d = nullptr;
        for (int i = 0; i < 500 && !(d = dialog.Handle()); ++i) Sleep(10);
        // The handle is known from the start of WM_INITDIALOG; the dialog is ready when shown.
        for (int i = 0; i < 500 && d && !IsWindowVisible(d); ++i) Sleep(10);
        if (!d || !IsWindowVisible(d)) {
            ok = false;
            return;
        }
        // After drive returns, IDCANCEL is posted only if the dialog still exists, so ShowModal
        // returns and join cannot wait forever.
        drive(d);
        // Whatever the driver left open ends here.
        if (IsWindow(d)) PostMessageW(d, WM_COMMAND, IDCANCEL, 0);
    });
    // ShowModal runs the modal loop on this thread, and that loop is what dispatches the driver's
    // keys and messages.
    INT_PTR r = dialog.ShowModal(nullptr);
    driver.join();
    EXPECT_TRUE(ok) << "the dialog never showed";
    return r;
}

// Polls every 10 ms for up to 3 s without pumping, so it suits the driver thread, where the
// dialog's own loop handles messages.
bool WaitFrom(const std::function<bool()>& cond) {
    for (int i = 0; i < 300; ++i) {
        if (cond()) return true;
        Sleep(10);
    }
    return false;
}

// BM_GETCHECK gives 1 only for a ticked box; an indeterminate box counts as off.
bool IsOn(HWND d, int id) { return SendMessageW(GetDlgItem(d, id), BM_GETCHECK, 0, 0) == 1; }

class OptionsTest : public ::testing::Test {
protected:
    // The startup shortcut is removed before and after each test, so its presence reflects only
    // what that test saved.
    void SetUp() override { DeleteStartupShortcut(kShortcutName); }
    void TearDown() override { DeleteStartupShortcut(kShortcutName); }
};

TEST_F(OptionsTest, LoadsQuietlyAndCancelChangesNothing) {
    Host h;
    h.settings.keepLog = true;
    h.settings.toRussianAsTranslit = true;
    h.hotKeys[hkKeyboard] = {'T', ssShift | ssCtrl};
    const Settings before = h.settings;
    OptionsDialog dialog(h.Make());
    bool okAtStart = true, loaded = false, okAfterChange = false;
    std::wstring keyboard, mouse;
    INT_PTR r = RunDialog(dialog, [&](HWND d) {
        // OK is read before anything changes: it starts disabled and only a change enables it.
        okAtStart = IsWindowEnabled(GetDlgItem(d, IDOK));
        loaded = IsOn(d, kOptKeepLog) && IsOn(d, kOptTranslitTo) && !IsOn(d, kOptStartup) &&
                 !IsOn(d, kOptBothLangsInLog) && !IsOn(d, kOptAutoCopy) &&
                 !IsOn(d, kOptTranslitFrom);
        keyboard = Text(GetDlgItem(d, kOptKeyboardHotkeys));
        mouse = Text(GetDlgItem(d, kOptMouseHotkeys));
        SendMessageW(GetDlgItem(d, kOptAutoCopy), BM_CLICK, 0, 0);
        okAfterChange = IsWindowEnabled(GetDlgItem(d, IDOK));
        // Esc, from the keyboard.
        SetForegroundWindow(d);
        // WM_NEXTDLGCTL with lParam 1 treats wParam as the control to focus, so Esc arrives with a
        // check box focused.
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, kOptKeepLog)), 1);
        SendKeys({{VK_ESCAPE, true}, {VK_ESCAPE, false}});
        // Waiting for the window to go lets the driver finish only after Esc has closed the
        // dialog.
        WaitFrom([&] { return !IsWindow(d); });
    });
    EXPECT_EQ(r, IDCANCEL);
    EXPECT_FALSE(okAtStart);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(keyboard, ShortcutToText('T', ssShift | ssCtrl));
    EXPECT_EQ(mouse, ShortcutToText(0, ssAlt));
    EXPECT_TRUE(okAfterChange);
    // Cancel stops the hot keys on opening and restarts them on closing without calling save, so
    // the ticked auto-copy box and the loaded settings stay as they were.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"stop", "start"}));
    EXPECT_FALSE(h.settings.copyToClipboard);
    EXPECT_EQ(h.settings.keepLog, before.keepLog);
    EXPECT_EQ(h.hotKeys[hkKeyboard].vk, 'T');
    EXPECT_FALSE(StartupShortcutExists(kShortcutName));
}

TEST_F(OptionsTest, RecordedKeysAndSwitchesAreSavedOnOk) {
    Host h;
    OptionsDialog dialog(h.Make());
    std::wstring afterAlt, afterCtrlT;
    bool okAfterSameKey = true;
    INT_PTR r = RunDialog(dialog, [&](HWND d) {
        HWND keyboard = GetDlgItem(d, kOptKeyboardHotkeys);
        SetForegroundWindow(d);
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(keyboard), 1);
        // The shown combination again: nothing changes. The Alt release must not open the
        // window menu, or the next keys would go there.
        SendKeys({{VK_MENU, true}, {'1', true}, {'1', false}, {VK_MENU, false}});
        // Alt+1 is the combination already shown, so the text does not change and there is nothing
        // to wait for, hence the fixed pause; OK must stay disabled.
        Sleep(300);
        afterAlt = Text(keyboard);
        okAfterSameKey = IsWindowEnabled(GetDlgItem(d, IDOK));
        SendKeys({{VK_SHIFT, true}, {VK_CONTROL, true}, {'T', true}, {'T', false},
                  {VK_CONTROL, false}, {VK_SHIFT, false}});
        // The wait ends once the recorder shows the new combination; its result is not checked
        // here but read into afterCtrlT.
        WaitFrom([&] { return Text(keyboard) == ShortcutToText('T', ssShift | ssCtrl); });
        afterCtrlT = Text(keyboard);
        // The mouse modifier: Ctrl.
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, kOptMouseHotkeys)),
                     1);
        // A lone Ctrl in the mouse box records Ctrl as the mouse modifier with no key.
        SendKeys({{VK_CONTROL, true}, {VK_CONTROL, false}});
        WaitFrom(
            [&] { return Text(GetDlgItem(d, kOptMouseHotkeys)) == ShortcutToText(0, ssCtrl); });
        // Clicking these sets the three switches the expectations below look for.
        for (int id : {kOptStartup, kOptBothLangsInLog, kOptTranslitFrom})
            SendMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0);
        // Enter on a check box presses OK.
        SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, kOptStartup)), 1);
        SendKeys({{VK_RETURN, true}, {VK_RETURN, false}});
        WaitFrom([&] { return !IsWindow(d); });
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(afterAlt, ShortcutToText('1', ssAlt));
    EXPECT_FALSE(okAfterSameKey);
    EXPECT_EQ(afterCtrlT, ShortcutToText('T', ssShift | ssCtrl));
    // OK saves between stopping and restarting the hot keys.
    EXPECT_EQ(h.calls, (std::vector<std::string>{"stop", "save", "start"}));
    EXPECT_EQ(h.hotKeys[hkKeyboard].vk, 'T');
    EXPECT_EQ(h.hotKeys[hkKeyboard].shift, ssShift | ssCtrl);
    EXPECT_EQ(h.hotKeys[hkMouse].vk, 0);
    EXPECT_EQ(h.hotKeys[hkMouse].shift, ssCtrl);
    // The left and right entries keep their values: the dialog writes only the keyboard and mouse
    // entries.
    EXPECT_EQ(h.hotKeys[hkLeft].vk, 37);  // not the dialog's
    EXPECT_EQ(h.hotKeys[hkRight].shift, ssCtrl);
    EXPECT_TRUE(h.settings.bothLangsInLog);
    EXPECT_TRUE(h.settings.fromRussianAsTranslit);
    EXPECT_FALSE(h.settings.keepLog);
    EXPECT_TRUE(StartupShortcutExists(kShortcutName));

    // Shown as ticked next time; unticked and OK removes the shortcut.
    h.calls.clear();
    OptionsDialog again(h.Make());
    bool ticked = false;
    r = RunDialog(again, [&](HWND d) {
        ticked = IsOn(d, kOptStartup);
        SendMessageW(GetDlgItem(d, kOptStartup), BM_CLICK, 0, 0);
        // Posted so the driver thread does not wait on the dialog's thread while OK closes the
        // dialog.
        PostMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        WaitFrom([&] { return !IsWindow(d); });
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_TRUE(ticked);
    EXPECT_FALSE(StartupShortcutExists(kShortcutName));
}

// ---- the startup tip

TEST(StartupTip, ShowsTheHotKeysAndStoresTheChoiceWhenClosed) {
    // Runs once leaving the box unticked and once ticking it, each with fresh settings, owner and
    // tip.
    for (bool tick : {false, true}) {
        SCOPED_TRACE(tick);
        Settings settings;
        HotKeyEntry hotKeys[hkCount] = {{0, ssAlt}, {'1', ssAlt}, {37, ssCtrl}, {39, ssCtrl}};
        HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 400,
                                     300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        HintForm tip(settings, hotKeys);
        tip.Show(owner);
        HWND d = tip.Handle();
        ASSERT_TRUE(d);
        EXPECT_TRUE(IsWindowVisible(d));
        EXPECT_EQ(GetWindow(d, GW_OWNER), owner);
        // The tip fills its texts from the table: the keyboard entry holds Alt+1 and the mouse
        // entry Alt alone.
        EXPECT_EQ(Text(GetDlgItem(d, kHintKbdHotkeys)),
                  L"-- select text for translation and press " + ShortcutToText('1', ssAlt));
        EXPECT_EQ(Text(GetDlgItem(d, kHintMouseHotkeys)),
                  L"-- hold " + ShortcutToText(0, ssAlt) + L" while selecting text with the mouse");
        RECT client{};
        GetClientRect(d, &client);
        // The client width is 317 at 96 DPI, scaled by MulDiv to the window's DPI; at 192 DPI that
        // is 634.
        EXPECT_EQ(client.right, MulDiv(317, DpiOf(d), 96));
        if (tick) SendMessageW(GetDlgItem(d, kHintDontShow), BM_CLICK, 0, 0);
        // OK hides the tip rather than destroying it, and stores showHint as the opposite of the
        // tick.
        SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowVisible(d));
        EXPECT_EQ(settings.showHint, !tick);
        DestroyWindow(owner);
        // An owned window is destroyed along with its owner.
        EXPECT_FALSE(IsWindow(d));  // went with its owner
    }
}

}  // namespace
}  // namespace quill

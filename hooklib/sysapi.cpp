// Sysapi.dll: owns the record shared with the program and runs the low-level keyboard and mouse
// hooks that post the hot-key message to the program's main window.
#include <windows.h>

#include <cstdlib>

#include "core/shell/sys_params.h"
#include "win/process_name.h"

// The hooks run on a thread of this library's own that does nothing but pump messages: the
// system drops a low-level hook that answers late, and the program's UI thread may wait on a
// clipboard or another program. Start and Stop hand their work to that thread, so the hook
// handles and the hooks' state are touched by it alone. The record is written by the program
// and read here; its fields are small and a hot key read while Options changes it is harmless.
// Only the Mouse and Keyboard entries are used; Left and Right are kept in the record for the
// settings file but this library attaches no meaning to them.
namespace quill {
namespace {

SysParams g_params;
HMODULE g_module;
HHOOK g_keyboardHook;
HHOOK g_mouseHook;

// The hook thread and its control window; used from the thread calling Start/Stop only.
HANDLE g_thread;
HWND g_control;
constexpr wchar_t kControlClass[] = L"QuillonHookThread";
// wParam: which call; the result is the call's BOOL.
constexpr UINT WM_HOOKCONTROL = WM_APP + 1;
enum Control : WPARAM { ctStartKeyboard, ctStopKeyboard, ctStartMouse, ctStopMouse };

// An unassigned virtual key. Injected while Alt is held after we acted on a hot key, so that
// releasing Alt does not activate the menu bar of the application in front (Alt pressed and
// released with no other key in between means "go to the menu").
constexpr WORD kMenuMaskKey = 0xE8;

// The keyboard hot key whose key-down we swallowed; its repeats and its key-up are swallowed
// too, and it fires only once per press.
DWORD g_swallowedVk;

struct MouseState {
    bool leftDown = false;
    bool dragged = false;
    bool doubleClick = false;  // the current press is the second of a double click
    POINT downPoint{};
    POINT lastClickPoint{};    // the previous press that may start a double click
    DWORD lastClickTime = 0;
    bool lastClickValid = false;
};
MouseState g_mouse;

bool Down(int vk) noexcept { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// The modifier keys as the keyboard hook has seen them, in input order. A hook need not run
// before later input has changed GetAsyncKeyState (under Wine the sender does not wait for it),
// so a hot key pressed and released quickly would be missed by the system's state alone.
enum SeenKey : unsigned { skShift = 1, skCtrl = 2, skAlt = 4, skWin = 8 };
unsigned g_seenLeft, g_seenRight;  // SeenKey bits of the left and the right keys

void SeeKey(DWORD vk, bool down) noexcept {
    unsigned* side = &g_seenLeft;
    unsigned bit = 0;
    switch (vk) {
    case VK_RSHIFT: side = &g_seenRight; [[fallthrough]];
    case VK_SHIFT: case VK_LSHIFT: bit = skShift; break;
    case VK_RCONTROL: side = &g_seenRight; [[fallthrough]];
    case VK_CONTROL: case VK_LCONTROL: bit = skCtrl; break;
    case VK_RMENU: side = &g_seenRight; [[fallthrough]];
    case VK_MENU: case VK_LMENU: bit = skAlt; break;
    case VK_RWIN: side = &g_seenRight; [[fallthrough]];
    case VK_LWIN: bit = skWin; break;
    default: return;
    }
    *side = down ? (*side | bit) : (*side & ~bit);
}

// Starts from the keys held when the keyboard hook starts.
void ResetSeenKeys() noexcept {
    g_seenLeft = (Down(VK_LSHIFT) ? skShift : 0) | (Down(VK_LCONTROL) ? skCtrl : 0) |
                 (Down(VK_LMENU) ? skAlt : 0) | (Down(VK_LWIN) ? skWin : 0);
    g_seenRight = (Down(VK_RSHIFT) ? skShift : 0) | (Down(VK_RCONTROL) ? skCtrl : 0) |
                  (Down(VK_RMENU) ? skAlt : 0) | (Down(VK_RWIN) ? skWin : 0);
}

// A modifier counts as held when the system says so or, while the keyboard hook runs, when the
// hook has seen it go down and not yet up.
bool Held(int vk, SeenKey key) noexcept {
    const bool seen = g_keyboardHook && ((g_seenLeft | g_seenRight) & key) != 0;
    return seen || Down(vk);
}

// The modifiers held now, or -1 when a Windows key is held (a different combination).
int HeldModifiers() noexcept {
    if (Held(VK_LWIN, skWin) || Down(VK_RWIN)) return -1;
    int bits = 0;
    if (Held(VK_SHIFT, skShift)) bits |= ssShift;
    if (Held(VK_MENU, skAlt)) bits |= ssAlt;
    if (Held(VK_CONTROL, skCtrl)) bits |= ssCtrl;
    return bits;
}

bool ModifiersMatch(std::uint8_t wanted) noexcept {
    return HeldModifiers() == (wanted & (ssShift | ssAlt | ssCtrl));
}

HWND Target() noexcept {
    HWND wnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(g_params.mainWindow));
    // PostMessage to 0 would post to this thread, which is not what anyone asked for.
    return wnd && IsWindow(wnd) ? wnd : nullptr;
}

// The executable file name of the process owning the foreground window, or "" on failure.
void FillAppName() noexcept {
    char* out = g_params.appName;
    out[0] = '\0';
    DWORD pid = 0;
    HWND fg = GetForegroundWindow();
    if (!fg || !GetWindowThreadProcessId(fg, &pid) || !pid) return;
    wchar_t path[quill::kProcessPathUnits];
    const wchar_t* end = nullptr;
    const wchar_t* name = quill::ProcessFileName(pid, path, &end);
    if (!name) return;
    int n = WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(end - name), out,
                                sizeof(g_params.appName) - 1, nullptr, nullptr);
    out[n > 0 ? n : 0] = '\0';
}

void SendMenuMask() noexcept {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = kMenuMaskKey;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    in[0].ki.dwExtraInfo = in[1].ki.dwExtraInfo = kOwnInputMark;
    SendInput(2, in, sizeof(INPUT));
}

// Posts the notification; false when there is no window to tell, so the input is left alone.
bool Fire(HotKeyIndex which, bool altHeld) noexcept {
    HWND target = Target();
    if (!target) return false;
    FillAppName();
    PostMessageW(target, WM_HOTKEYPRESSED, static_cast<WPARAM>(which), 0);
    if (altHeld) SendMenuMask();
    return true;
}

LRESULT CALLBACK KeyboardProc(int code, WPARAM msg, LPARAM lParam) noexcept {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION) {
        const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        const bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
        // Our own keys count too: they change what is held as anyone's do.
        if (down || up) SeeKey(key->vkCode, down);
    }
    if (code == HC_ACTION && key->dwExtraInfo != kOwnInputMark) {
        const bool down = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        const bool up = msg == WM_KEYUP || msg == WM_SYSKEYUP;
        if (g_swallowedVk && key->vkCode == g_swallowedVk) {
            if (up) g_swallowedVk = 0;
            if (down || up) return 1;  // auto-repeat, then the release of the fired key
        }
        const HotKeyEntry hot = g_params.hotKeys[hkKeyboard];
        if (down && hot.vk != 0 && key->vkCode == hot.vk && ModifiersMatch(hot.shift) &&
            Fire(hkKeyboard, (hot.shift & ssAlt) != 0)) {
            g_swallowedVk = key->vkCode;
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, msg, lParam);
}

bool Within(POINT a, POINT b, int metricX, int metricY) noexcept {
    return std::abs(a.x - b.x) <= GetSystemMetrics(metricX) / 2 &&
           std::abs(a.y - b.y) <= GetSystemMetrics(metricY) / 2;
}

// A selection is a left-button drag beyond the drag rectangle or a double click; it fires on
// the release, when the selection is complete.
void TrackMouse(WPARAM msg, const MSLLHOOKSTRUCT& m) noexcept {
    MouseState& s = g_mouse;
    switch (msg) {
    case WM_LBUTTONDOWN:
        s.doubleClick = s.lastClickValid && m.time - s.lastClickTime <= GetDoubleClickTime() &&
                        Within(m.pt, s.lastClickPoint, SM_CXDOUBLECLK, SM_CYDOUBLECLK);
        // A third press starts afresh rather than making a second double click.
        s.lastClickValid = !s.doubleClick;
        s.lastClickPoint = m.pt;
        s.lastClickTime = m.time;
        s.leftDown = true;
        s.dragged = false;
        s.downPoint = m.pt;
        break;
    case WM_MOUSEMOVE:
        if (s.leftDown && !s.dragged && !Within(m.pt, s.downPoint, SM_CXDRAG, SM_CYDRAG))
            s.dragged = true;
        break;
    case WM_LBUTTONUP: {
        if (!s.leftDown) break;
        s.leftDown = false;
        if (!s.dragged && !Within(m.pt, s.downPoint, SM_CXDRAG, SM_CYDRAG)) s.dragged = true;
        if (s.dragged) s.lastClickValid = false;  // a drag never starts a double click
        const std::uint8_t wanted = g_params.hotKeys[hkMouse].shift;
        // No modifiers means the mouse hot key is off: every selection would fire otherwise.
        if ((s.dragged || s.doubleClick) && wanted != 0 && ModifiersMatch(wanted))
            Fire(hkMouse, (wanted & ssAlt) != 0);
        break;
    }
    default:
        break;
    }
}

LRESULT CALLBACK MouseProc(int code, WPARAM msg, LPARAM lParam) noexcept {
    const auto& m = *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION && m.dwExtraInfo != kOwnInputMark) TrackMouse(msg, m);
    return CallNextHookEx(nullptr, code, msg, lParam);  // mouse input is never swallowed
}

BOOL Start(HHOOK& hook, int kind, HOOKPROC proc) noexcept {
    if (hook) return TRUE;
    hook = SetWindowsHookExW(kind, proc, g_module, 0);
    return hook != nullptr;
}

BOOL Stop(HHOOK& hook) noexcept {
    if (!hook) return TRUE;
    BOOL ok = UnhookWindowsHookEx(hook);
    hook = nullptr;
    return ok;
}

// On the hook thread.
LRESULT CALLBACK ControlProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    if (msg == WM_HOOKCONTROL) {
        switch (static_cast<Control>(wp)) {
        case ctStartKeyboard:
            if (!g_keyboardHook) {
                g_swallowedVk = 0;
                ResetSeenKeys();
            }
            return Start(g_keyboardHook, WH_KEYBOARD_LL, KeyboardProc);
        case ctStopKeyboard:
            g_swallowedVk = 0;
            return Stop(g_keyboardHook);
        case ctStartMouse:
            if (!g_mouseHook) g_mouse = MouseState{};
            return Start(g_mouseHook, WH_MOUSE_LL, MouseProc);
        case ctStopMouse:
            return Stop(g_mouseHook);
        }
        return FALSE;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(wnd, msg, wp, lp);
}

DWORD WINAPI HookThread(void* ready) noexcept {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ControlProc;
    wc.hInstance = g_module;
    wc.lpszClassName = kControlClass;
    RegisterClassW(&wc);  // fails harmlessly when a previous thread registered it
    g_control = CreateWindowExW(0, kControlClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                g_module, nullptr);
    SetEvent(static_cast<HANDLE>(ready));
    if (g_control) {
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }
    // The thread holds a reference to this library, so its code stays while it runs.
    FreeLibraryAndExitThread(g_module, 0);
}

bool EnsureThread() noexcept {
    if (g_thread) return g_control != nullptr;
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&HookThread), &self))
        return false;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_thread = ready ? CreateThread(nullptr, 0, HookThread, ready, 0, nullptr) : nullptr;
    if (!g_thread) {
        if (ready) CloseHandle(ready);
        FreeLibrary(self);
        return false;
    }
    SetThreadPriority(g_thread, THREAD_PRIORITY_HIGHEST);
    HANDLE waits[] = {ready, g_thread};
    WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseHandle(ready);
    return g_control != nullptr;
}

// Once neither hook is left the thread ends, so an unloaded library leaves nothing running.
void EndThreadIfIdle() noexcept {
    if (!g_thread || g_keyboardHook || g_mouseHook) return;
    if (g_control) PostMessageW(g_control, WM_CLOSE, 0, 0);
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
    g_control = nullptr;
}

BOOL Call(Control what) noexcept {
    const bool start = what == ctStartKeyboard || what == ctStartMouse;
    if (!g_thread && !start) return TRUE;  // nothing running, nothing to stop
    BOOL ok = EnsureThread() && SendMessageW(g_control, WM_HOOKCONTROL, what, 0) != 0;
    EndThreadIfIdle();
    return ok;
}

}  // namespace
}  // namespace quill

using namespace quill;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        DisableThreadLibraryCalls(module);
    }
    // No cleanup at unload: the hook thread holds a reference, so the library is unloaded
    // only after the last Stop ended that thread together with its hooks.
    (void)reserved;
    return TRUE;
}

__declspec(dllexport) SysParams* __stdcall GetSysParams() { return &g_params; }

__declspec(dllexport) BOOL __stdcall StartKeyboard() { return Call(ctStartKeyboard); }
__declspec(dllexport) BOOL __stdcall StopKeyboard() { return Call(ctStopKeyboard); }
__declspec(dllexport) BOOL __stdcall StartMouse() { return Call(ctStartMouse); }
__declspec(dllexport) BOOL __stdcall StopMouse() { return Call(ctStopMouse); }

}  // extern "C"

// Sysapi.dll: owns the record shared with the program and runs the low-level keyboard and mouse
// hooks that post the hot-key message to the program's main window.
#include <windows.h>

#include <cstdlib>

#include "core/shell/sys_params.h"

// Everything here runs on the thread that called StartKeyboard/StartMouse (the program's UI
// thread): the hooks are called there while it waits for messages, so nothing needs a lock.
// Only the Mouse and Keyboard entries are used; Left and Right are kept in the record for the
// settings file but this library attaches no meaning to them.
namespace quill {
namespace {

SysParams g_params;
HMODULE g_module;
HHOOK g_keyboardHook;
HHOOK g_mouseHook;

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

// The modifiers held now, or -1 when a Windows key is held (a different combination).
int HeldModifiers() noexcept {
    if (Down(VK_LWIN) || Down(VK_RWIN)) return -1;
    int bits = 0;
    if (Down(VK_SHIFT)) bits |= ssShift;
    if (Down(VK_MENU)) bits |= ssAlt;
    if (Down(VK_CONTROL)) bits |= ssCtrl;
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
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return;
    wchar_t path[1024];
    DWORD size = ARRAYSIZE(path);
    BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    if (!ok || size == 0 || size >= ARRAYSIZE(path)) return;
    const wchar_t* name = path;
    for (DWORD i = 0; i < size; ++i)
        if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
    int n = WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(path + size - name), out,
                                sizeof(g_params.appName) - 1, nullptr, nullptr);
    out[n > 0 ? n : 0] = '\0';
}

void SendMenuMask() noexcept {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = kMenuMaskKey;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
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
    if (code == HC_ACTION) {
        const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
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
    if (code == HC_ACTION) TrackMouse(msg, *reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam));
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

}  // namespace
}  // namespace quill

using namespace quill;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // Unloaded while watching: the hooks must not outlive their code.
        Stop(g_keyboardHook);
        Stop(g_mouseHook);
    }
    return TRUE;
}

__declspec(dllexport) SysParams* __stdcall GetSysParams() { return &g_params; }

__declspec(dllexport) BOOL __stdcall StartKeyboard() {
    if (!g_keyboardHook) g_swallowedVk = 0;
    return Start(g_keyboardHook, WH_KEYBOARD_LL, KeyboardProc);
}

__declspec(dllexport) BOOL __stdcall StopKeyboard() {
    g_swallowedVk = 0;
    return Stop(g_keyboardHook);
}

__declspec(dllexport) BOOL __stdcall StartMouse() {
    if (!g_mouseHook) g_mouse = MouseState{};
    return Start(g_mouseHook, WH_MOUSE_LL, MouseProc);
}

__declspec(dllexport) BOOL __stdcall StopMouse() { return Stop(g_mouseHook); }

}  // extern "C"

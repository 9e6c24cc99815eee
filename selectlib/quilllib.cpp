// QuillLib.dll: the text selected in the foreground application, read straight from its focused
// edit control where possible, otherwise copied with Ctrl+C while the user's clipboard is kept.
#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/sys_params.h"
#include "win/process_name.h"

namespace {

using quill::kOwnInputMark;

// The program calls this on a worker thread, so these waits hold up no window.
constexpr DWORD kMessageTimeoutMs = 250;   // one message to the other application
constexpr DWORD kModifierWaitMs = 1000;    // for the hot key's modifiers to be released
constexpr DWORD kCopyDeadlineMs = 1000;    // for the copy to reach the clipboard
constexpr DWORD kOpenRetryMs = 300;        // for the clipboard to become free again
constexpr DWORD kRestoreRetryMs = 1000;    // for the user's clipboard to go back at once
// After that a thread of its own keeps trying, this often and this long.
constexpr DWORD kLateRestoreStepMs = 100;
constexpr DWORD kLateRestoreMs = 10 * 60 * 1000;
constexpr size_t kAppNameBytes = 260;

// The texts handed out stay valid until the next call.
std::wstring g_wide;
std::string g_ansi;

bool Elapsed(DWORD start, DWORD ms) { return GetTickCount() - start >= ms; }

// Runs messages sent to this thread (clipboard notifications, another program's
// EmptyClipboard telling our window it lost the clipboard) while we wait, and nothing else:
// posted messages stay queued for the caller.
void WaitBriefly(DWORD ms) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void FillAppName(DWORD pid, char* out) {
    if (!out) return;
    out[0] = '\0';
    wchar_t path[quill::kProcessPathUnits];
    const wchar_t* name = quill::ProcessFileName(pid, path);
    if (!name) return;
    int n = WideCharToMultiByte(CP_ACP, 0, name, -1, out, kAppNameBytes, nullptr, nullptr);
    if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) n = kAppNameBytes + 1;
    out[n > 0 ? n - 1 : 0] = '\0';
}

bool Send(HWND w, UINT msg, WPARAM wp, LPARAM lp, DWORD_PTR* result) {
    return SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG | SMTO_BLOCK, kMessageTimeoutMs,
                               result) != 0;
}

enum class EditKind { None, Edit, RichEdit };

EditKind KindOf(HWND w) {
    wchar_t name[64] = {};
    if (!GetClassNameW(w, name, ARRAYSIZE(name))) return EditKind::None;
    // Version 1 rich edit counts CR LF as two positions, as the edit control does.
    if (lstrcmpiW(name, L"Edit") == 0 || lstrcmpiW(name, L"RichEdit") == 0) return EditKind::Edit;
    if (lstrcmpiW(name, L"RichEdit20A") == 0 ||
        lstrcmpiW(name, L"RichEdit20W") == 0 || lstrcmpiW(name, L"RICHEDIT50W") == 0)
        return EditKind::RichEdit;
    return EditKind::None;
}

// Rich edit positions count a paragraph end as one character, WM_GETTEXT gives CR LF.
size_t RichPositionToIndex(const std::wstring& text, DWORD pos) {
    size_t i = 0;
    for (DWORD p = 0; p < pos && i < text.size(); ++p)
        i += (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ? 2 : 1;
    return i;
}

enum class Direct { Read, NoSelection, NotPossible };

// The selection of a standard edit or rich edit control; the clipboard is not touched.
Direct ReadFromControl(HWND focus, std::wstring& out) {
    EditKind kind = KindOf(focus);
    if (kind == EditKind::None) return Direct::NotPossible;
    // A password field gives nothing away, and Ctrl+C there copies nothing either.
    if (GetWindowLongW(focus, GWL_STYLE) & ES_PASSWORD) return Direct::NoSelection;
    DWORD start = 0, end = 0;
    DWORD_PTR r = 0;
    // An application that does not answer would not answer Ctrl+C either.
    if (!Send(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end),
              &r))
        return Direct::NoSelection;
    if (start == end) return Direct::NoSelection;
    if (start > end) std::swap(start, end);
    DWORD_PTR length = 0;
    if (!Send(focus, WM_GETTEXTLENGTH, 0, 0, &length)) return Direct::NoSelection;
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    if (!Send(focus, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &got))
        return Direct::NoSelection;
    text.resize(got < text.size() ? got : text.size() - 1);
    size_t from = start, to = end;
    if (kind == EditKind::RichEdit) {
        from = RichPositionToIndex(text, start);
        to = RichPositionToIndex(text, end);
    }
    if (from >= text.size()) return Direct::NoSelection;
    out = text.substr(from, (to < text.size() ? to : text.size()) - from);
    return out.empty() ? Direct::NoSelection : Direct::Read;
}

bool OpenClipboardWithin(HWND owner, DWORD ms) {
    DWORD start = GetTickCount();
    while (!OpenClipboard(owner)) {
        if (Elapsed(start, ms)) return false;
        WaitBriefly(10);
    }
    return true;
}

// One clipboard format and a copy of its data, owned until it is handed back to the clipboard.
struct SavedFormat {
    UINT format = 0;
    HANDLE data = nullptr;
};

HANDLE CopyGlobal(HANDLE h) {
    SIZE_T size = GlobalSize(h);
    const void* src = GlobalLock(h);
    if (!src) return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
    if (copy) {
        void* dst = GlobalLock(copy);
        if (dst) {
            memcpy(dst, src, size);
            GlobalUnlock(copy);
        } else {
            GlobalFree(copy);
            copy = nullptr;
        }
    }
    GlobalUnlock(h);
    return copy;
}

HANDLE CopyMetafilePicture(HANDLE h) {
    auto* src = static_cast<METAFILEPICT*>(GlobalLock(h));
    if (!src) return nullptr;
    METAFILEPICT pict = *src;
    GlobalUnlock(h);
    pict.hMF = CopyMetaFileW(pict.hMF, nullptr);
    if (!pict.hMF) return nullptr;
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    void* dst = copy ? GlobalLock(copy) : nullptr;
    if (!dst) {
        if (copy) GlobalFree(copy);
        DeleteMetaFile(pict.hMF);
        return nullptr;
    }
    memcpy(dst, &pict, sizeof(pict));
    GlobalUnlock(copy);
    return copy;
}

HANDLE CopyPalette(HANDLE h) {
    auto palette = static_cast<HPALETTE>(h);
    UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
    if (count == 0) return nullptr;
    std::vector<BYTE> buffer(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(count);
    GetPaletteEntries(palette, 0, count, log->palPalEntry);
    return CreatePalette(log);
}

// A copy the clipboard can own; null for data that cannot be copied (owner-drawn and
// private handles, whose meaning only their program knows).
HANDLE CopyFormatData(UINT format, HANDLE h) {
    switch (format) {
        case CF_BITMAP:
        case CF_DSPBITMAP:
            return CopyImage(h, IMAGE_BITMAP, 0, 0, 0);
        case CF_ENHMETAFILE:
        case CF_DSPENHMETAFILE:
            return CopyEnhMetaFileW(static_cast<HENHMETAFILE>(h), nullptr);
        case CF_METAFILEPICT:
        case CF_DSPMETAFILEPICT:
            return CopyMetafilePicture(h);
        case CF_PALETTE:
            return CopyPalette(h);
        case CF_OWNERDISPLAY:
            return nullptr;
        default:
            if (format >= CF_PRIVATEFIRST && format <= CF_PRIVATELAST) return nullptr;
            if (format >= CF_GDIOBJFIRST && format <= CF_GDIOBJLAST) return nullptr;
            return CopyGlobal(h);
    }
}

void FreeFormatData(UINT format, HANDLE h) {
    if (!h) return;
    switch (format) {
        case CF_BITMAP:
        case CF_DSPBITMAP:
        case CF_PALETTE:
            DeleteObject(h);
            break;
        case CF_ENHMETAFILE:
        case CF_DSPENHMETAFILE:
            DeleteEnhMetaFile(static_cast<HENHMETAFILE>(h));
            break;
        case CF_METAFILEPICT:
        case CF_DSPMETAFILEPICT:
            if (auto* pict = static_cast<METAFILEPICT*>(GlobalLock(h))) {
                DeleteMetaFile(pict->hMF);
                GlobalUnlock(h);
            }
            GlobalFree(h);
            break;
        default:
            GlobalFree(h);
            break;
    }
}

class SavedClipboard {
public:
    ~SavedClipboard() {
        for (SavedFormat& f : formats_) FreeFormatData(f.format, f.data);
    }
    bool Save(HWND owner) {
        if (!OpenClipboardWithin(owner, kOpenRetryMs)) return false;
        for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
            HANDLE h = GetClipboardData(format);
            if (!h) continue;
            HANDLE copy = CopyFormatData(format, h);
            if (copy) formats_.push_back({format, copy});
        }
        CloseClipboard();
        return true;
    }
    // Puts every saved format back; the clipboard then owns the data.
    // False when the clipboard could not be opened. With `onlyAt`, content that has come since
    // (the sequence number moved on) is left alone; checked while the clipboard is open, so
    // nobody can write between the check and the restore.
    bool Restore(HWND owner, DWORD retryMs, std::optional<DWORD> onlyAt = std::nullopt) {
        if (!OpenClipboardWithin(owner, retryMs)) return false;
        if (onlyAt && GetClipboardSequenceNumber() != *onlyAt) {
            CloseClipboard();
            return true;
        }
        EmptyClipboard();
        for (SavedFormat& f : formats_) {
            if (SetClipboardData(f.format, f.data)) f.data = nullptr;
        }
        CloseClipboard();
        return true;
    }

private:
    std::vector<SavedFormat> formats_;
};

// The clipboard owner while formats are put back, on the calling thread: the caller's threads
// may come and go, and a window lives only as long as its thread.
class OwnerWindow {
public:
    OwnerWindow()
        : window_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  nullptr, nullptr)) {}
    ~OwnerWindow() {
        if (window_) DestroyWindow(window_);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;
    HWND get() const { return window_; }

private:
    HWND window_;
};

// A restore that could not be done at once: kept with the clipboard's sequence number at
// that moment and put back by a thread of its own as soon as the clipboard is free, unless
// someone has put something new there meanwhile (then the newer content wins, as it would
// have over the user's own). The next GetSelection also tries first.
struct LateRestore {
    std::mutex lock;
    std::unique_ptr<SavedClipboard> saved;
    DWORD sequence = 0;
    bool threadRunning = false;
};
LateRestore g_late;

// True when nothing is left to put back.
bool TryLateRestore(HWND owner) {
    std::lock_guard<std::mutex> guard(g_late.lock);
    if (!g_late.saved) return true;
    if (GetClipboardSequenceNumber() != g_late.sequence) {
        g_late.saved.reset();
        return true;
    }
    if (!g_late.saved->Restore(owner, 0, g_late.sequence)) return false;
    g_late.saved.reset();
    return true;
}

DWORD WINAPI LateRestoreThread(void* module) {
    {
        OwnerWindow owner;
        const DWORD start = GetTickCount();
        while (owner.get() && !TryLateRestore(owner.get()) && !Elapsed(start, kLateRestoreMs))
            WaitBriefly(kLateRestoreStepMs);
        std::lock_guard<std::mutex> guard(g_late.lock);
        g_late.threadRunning = false;
    }
    // The thread holds a reference to this library, so its code stays while it runs.
    FreeLibraryAndExitThread(static_cast<HMODULE>(module), 0);
}

void RestoreLater(std::unique_ptr<SavedClipboard> saved) {
    std::lock_guard<std::mutex> guard(g_late.lock);
    g_late.saved = std::move(saved);
    g_late.sequence = GetClipboardSequenceNumber();
    if (g_late.threadRunning) return;
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(&LateRestoreThread), &self))
        return;  // kept for the next call
    if (HANDLE thread = CreateThread(nullptr, 0, LateRestoreThread, self, 0, nullptr)) {
        g_late.threadRunning = true;
        CloseHandle(thread);
    } else {
        FreeLibrary(self);
    }
}

// Terminals and consoles: there Ctrl+C interrupts the running program instead of copying.
bool IsTerminal(HWND w) {
    static const wchar_t* const kClasses[] = {
        L"WineConsoleClass", L"ConsoleWindowClass", L"CASCADIA_HOSTING_WINDOW_CLASS",
        L"PseudoConsoleWindow", L"mintty", L"PuTTY", L"KiTTY", L"VirtualConsoleClass",
        L"VirtualConsoleClassMain", L"VirtualConsoleClassApp", L"Console_2_Main", L"VTWin32",
        L"TMobaXtermForm", L"org.wezfurlong.wezterm",
    };
    wchar_t name[64] = {};
    if (!w || !GetClassNameW(w, name, ARRAYSIZE(name))) return false;
    for (const wchar_t* c : kClasses)
        if (lstrcmpiW(name, c) == 0) return true;
    return false;
}

bool KeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

// Keys that would turn Ctrl+C into another command. A held Ctrl is part of the copy.
bool OtherModifiersDown() {
    for (int vk : {VK_SHIFT, VK_MENU, VK_LWIN, VK_RWIN})
        if (KeyDown(vk)) return true;
    return false;
}

// Ctrl+C; a Ctrl the user still holds is neither pressed again nor released under them.
void SendCopyKeys() {
    const bool ctrlHeld = KeyDown(VK_CONTROL);
    INPUT in[4] = {};
    UINT count = 0;
    auto key = [&](WORD vk, bool up) {
        INPUT& i = in[count++];
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = vk;
        i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        i.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        i.ki.dwExtraInfo = kOwnInputMark;  // the hooks must not take it for a hot key
    };
    if (!ctrlHeld) key(VK_CONTROL, false);
    key('C', false);
    key('C', true);
    if (!ctrlHeld) key(VK_CONTROL, true);
    SendInput(count, in, sizeof(INPUT));
}

bool ReadClipboardText(HWND owner, std::wstring& out) {
    if (!OpenClipboardWithin(owner, kOpenRetryMs)) return false;
    bool ok = false;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            size_t max = GlobalSize(h) / sizeof(wchar_t);
            size_t n = 0;
            while (n < max && p[n]) ++n;
            out.assign(p, n);
            ok = true;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return ok;
}

// Ctrl+C into the foreground application, the copy taken from the clipboard, and the
// clipboard's previous content put back.
bool CopyWithClipboard(HWND foreground, std::wstring& out) {
    // Keys queued for a program that is not answering would copy after we gave up and put the
    // user's clipboard back, overwriting it.
    DWORD_PTR unused = 0;
    if (IsHungAppWindow(foreground) || !Send(foreground, WM_NULL, 0, 0, &unused)) return false;
    OwnerWindow ownerWindow;
    HWND owner = ownerWindow.get();
    if (!owner) return false;

    // Ctrl+C with Alt or Shift still held would be another command: give the user time to
    // release the hot key (people hold Alt well past 300 ms), then give up rather than type
    // something else.
    DWORD start = GetTickCount();
    while (OtherModifiersDown() && !Elapsed(start, kModifierWaitMs)) WaitBriefly(10);
    if (OtherModifiersDown()) return false;

    // A restore still waiting goes back first, or this copy would save our own copy's text.
    if (!TryLateRestore(owner)) return false;
    auto saved = std::make_unique<SavedClipboard>();
    if (!saved->Save(owner)) return false;
    DWORD sequence = GetClipboardSequenceNumber();
    SendCopyKeys();
    start = GetTickCount();
    while (GetClipboardSequenceNumber() == sequence) {
        if (Elapsed(start, kCopyDeadlineMs)) return false;  // nothing copied: nothing to restore
        WaitBriefly(10);
    }
    bool ok = ReadClipboardText(owner, out);
    if (!saved->Restore(owner, kRestoreRetryMs)) RestoreLater(std::move(saved));
    return ok && !out.empty();
}

bool Publish(const std::wstring& text, const char** ansi, const wchar_t** wide) {
    g_wide = text;
    int n = WideCharToMultiByte(CP_ACP, 0, g_wide.c_str(), static_cast<int>(g_wide.size()),
                                nullptr, 0, nullptr, nullptr);
    g_ansi.assign(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, g_wide.c_str(), static_cast<int>(g_wide.size()),
                            g_ansi.data(), n, nullptr, nullptr);
    if (ansi) *ansi = g_ansi.c_str();
    if (wide) *wide = g_wide.c_str();
    return true;
}

BOOL Select(char* appName, const char** ansi, const wchar_t** wide) {
    if (ansi) *ansi = nullptr;
    if (wide) *wide = nullptr;
    if (appName) appName[0] = '\0';
    HWND foreground = GetForegroundWindow();
    if (!foreground) return FALSE;
    DWORD pid = 0;
    DWORD thread = GetWindowThreadProcessId(foreground, &pid);
    FillAppName(pid, appName);

    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    HWND focus = GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : foreground;
    std::wstring text;
    switch (ReadFromControl(focus, text)) {
        case Direct::Read:
            return Publish(text, ansi, wide);
        case Direct::NoSelection:
            return FALSE;
        case Direct::NotPossible:
            break;
    }
    // Our own window would never see the keys while this thread waits here.
    if (pid == GetCurrentProcessId()) return FALSE;
    if (IsTerminal(foreground) || IsTerminal(focus)) return FALSE;
    if (!CopyWithClipboard(foreground, text)) return FALSE;
    return Publish(text, ansi, wide);
}

}  // namespace

extern "C" BOOL WINAPI GetSelection(char* appName, const char** ansi, const wchar_t** wide) {
    try {
        return Select(appName, ansi, wide);
    } catch (...) {
        // Out of memory copying a huge selection: no selection rather than a crash in the host.
        return FALSE;
    }
}

// QuillLib.dll's GetSelection against a window of another process in front: the selection read
// straight from edit and rich edit controls, the simulated copy that gives the user's clipboard
// back, and no selection. This exe, started with --holder, is that other process.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/shell/sys_params.h"

namespace {

constexpr wchar_t kHolderCaption[] = L"QuillLib test holder";
constexpr wchar_t kCopyClass[] = L"QuillLibTestCopy";
constexpr wchar_t kCopiedText[] = L"скопированный текст";
constexpr char kExeName[] = "win_select_tests.exe";

struct EditCase {
    const char* mode;
    const wchar_t* control;
    const wchar_t* text;
    int start, end;  // selection, in the control's own positions
    const wchar_t* expected;
};

// A rich edit counts a paragraph end as one position, an edit control as two.
const EditCase kEditCases[] = {
    {"edit", L"Edit", L"Привет, мир! Hello", 0, 6, L"Привет"},
    {"edit-lines", L"Edit", L"один\r\nдва\r\nтри", 6, 14, L"два\r\nтри"},
    {"rich-lines", L"RichEdit20W", L"один\r\nдва\r\nтри", 5, 12, L"два\r\nтри"},
    {"edit-empty", L"Edit", L"nothing selected", 3, 3, nullptr},
    {"edit-hung", L"Edit", L"Привет", 0, 6, nullptr},  // its program stops answering
};

// Posted to the holder: it stops handling messages for a while.
constexpr UINT kHang = WM_APP + 1;
constexpr wchar_t kHungEvent[] = L"QuillLibTestHolderHung";
// F24 reaching the holder: every key sent before it has been handled.
constexpr wchar_t kInputDoneEvent[] = L"QuillLibTestHolderInputDone";
// Set by the holder when Ctrl+C reaches it; the second only when the key bore our mark, the
// third when Shift or Alt was down with it.
constexpr wchar_t kSawCopyEvent[] = L"QuillLibTestHolderSawCopy";
constexpr wchar_t kMarkedCopyEvent[] = L"QuillLibTestHolderMarkedCopy";
constexpr wchar_t kModifiedCopyEvent[] = L"QuillLibTestHolderModifiedCopy";
// "copy-holds": after copying the holder keeps the clipboard open until this is set.
constexpr wchar_t kReleaseClipboardEvent[] = L"QuillLibTestHolderRelease";
constexpr wchar_t kHoldingEvent[] = L"QuillLibTestHolderHolding";
// "terminal-<class>": a window of that class, as consoles and terminal programs have.
constexpr char kTerminalPrefix[] = "terminal-";

// A selection of a whole megabyte of text, in lines.
constexpr char kBigMode[] = "edit-1mb";

const EditCase* FindCase(const char* mode) {
    static const EditCase big = {kBigMode, L"Edit", nullptr, 0, -1, nullptr};
    if (strcmp(mode, kBigMode) == 0) return &big;
    for (const EditCase& c : kEditCases)
        if (strcmp(c.mode, mode) == 0) return &c;
    return nullptr;
}

std::wstring BigText() {
    std::wstring text;
    while (text.size() < (1u << 20)) text += L"строка текста 0123456789 строка текста\r\n";
    return text;
}

// --- the holder process --------------------------------------------------------------------

// Answers Ctrl+C (and WM_COPY) by putting kCopiedText on the clipboard, as an application
// without a standard edit control would; with copies == false it ignores them.
bool g_copies = true;
bool g_holdsAfterCopy = false;
// The window goes away when asked to copy ("copy-closes") or when its edit control is read
// ("edit-closes"): the foreground window closes during the call.
bool g_closesOnCopy = false;
constexpr char kEditClosesMode[] = "edit-closes";
HWND g_child = nullptr;  // the edit control that keeps the focus
WNDPROC g_editProc = nullptr;

LRESULT CALLBACK ClosingEditProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_GETTEXTLENGTH) {
        DestroyWindow(GetParent(w));
        return 0;
    }
    return CallWindowProcW(g_editProc, w, msg, wp, lp);
}

bool HasEdit(const char* mode);

void PutCopiedText(HWND w) {
    if (!g_copies || !OpenClipboard(w)) return;
    EmptyClipboard();
    size_t bytes = (wcslen(kCopiedText) + 1) * sizeof(wchar_t);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(h), kCopiedText, bytes);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    CloseClipboard();
}

void Signal(const wchar_t* name) {
    if (HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name)) {
        SetEvent(e);
        CloseHandle(e);
    }
}

LRESULT CALLBACK CopyProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    const bool copyKey = msg == WM_KEYDOWN && wp == 'C' && GetKeyState(VK_CONTROL) < 0;
    if (copyKey) {
        Signal(kSawCopyEvent);
        if (GetMessageExtraInfo() == static_cast<LPARAM>(quill::kOwnInputMark))
            Signal(kMarkedCopyEvent);
        if (GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0) {
            Signal(kModifiedCopyEvent);
            return 0;  // another command, not a copy
        }
    }
    if (copyKey || msg == WM_COPY) {
        if (g_closesOnCopy) {
            DestroyWindow(w);
        } else {
            PutCopiedText(w);
            if (g_holdsAfterCopy && OpenClipboard(w)) {
                Signal(kHoldingEvent);
                if (HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, kReleaseClipboardEvent)) {
                    WaitForSingleObject(release, 20000);
                    CloseHandle(release);
                }
                CloseClipboard();
            }
        }
        return 0;
    }
    // A lone Alt would start the menu loop, which takes every later key.
    if (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) return 0;
    if (msg == WM_SETFOCUS && g_child) {
        SetFocus(g_child);
        return 0;
    }
    if (msg == WM_KEYDOWN && wp == VK_F24) {
        if (HANDLE done = OpenEventW(EVENT_MODIFY_STATE, FALSE, kInputDoneEvent)) {
            SetEvent(done);
            CloseHandle(done);
        }
        return 0;
    }
    if (msg == kHang) {
        if (HANDLE hung = OpenEventW(EVENT_MODIFY_STATE, FALSE, kHungEvent)) {
            SetEvent(hung);
            CloseHandle(hung);
        }
        Sleep(4000);
        return 0;
    }
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(w, msg, wp, lp);
}

int RunHolder(const char* mode) {
    LoadLibraryW(L"riched20.dll");
    std::wstring className = kCopyClass;
    if (strncmp(mode, kTerminalPrefix, strlen(kTerminalPrefix)) == 0) {
        const char* name = mode + strlen(kTerminalPrefix);
        className.assign(name, name + strlen(name));
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = CopyProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassW(&wc);
    HWND top = CreateWindowExW(0, className.c_str(), kHolderCaption, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               50, 50, 400, 200, nullptr, nullptr, wc.hInstance, nullptr);
    if (!top) return 2;
    HWND focus = top;
    if (const EditCase* c = FindCase(mode)) {
        focus = CreateWindowExW(0, c->control, L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0,
                                380, 150, top, nullptr, wc.hInstance, nullptr);
        if (!focus) return 3;
        SendMessageW(focus, EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(focus, c->text ? c->text : BigText().c_str());
        SendMessageW(focus, EM_SETSEL, c->start, c->end);
        g_child = focus;
    } else if (strcmp(mode, kEditClosesMode) == 0) {
        focus = CreateWindowExW(0, L"Edit", L"Привет", WS_CHILD | WS_VISIBLE, 0, 0, 380, 30, top,
                                nullptr, wc.hInstance, nullptr);
        if (!focus) return 3;
        SendMessageW(focus, EM_SETSEL, 0, 6);
        g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            focus, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ClosingEditProc)));
        g_child = focus;
    } else {
        // A terminal copies too, so that only the library's restraint keeps it from copying.
        g_copies = strcmp(mode, "copy") == 0 || strcmp(mode, "copy-closes") == 0 ||
                   strcmp(mode, "copy-holds") == 0 ||
                   strncmp(mode, kTerminalPrefix, strlen(kTerminalPrefix)) == 0;
        g_closesOnCopy = strcmp(mode, "copy-closes") == 0;
        g_holdsAfterCopy = strcmp(mode, "copy-holds") == 0;
    }
    SetForegroundWindow(top);
    SetFocus(focus);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

bool HasEdit(const char* mode) { return FindCase(mode) || strcmp(mode, kEditClosesMode) == 0; }

// --- the tests -----------------------------------------------------------------------------

using GetSelectionFn = BOOL(WINAPI*)(char*, const char**, const wchar_t**);

template <class F>
bool WaitUntil(F done, DWORD ms) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > ms) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    return true;
}

// The holder started in a mode and in front; ended (and waited for) at scope exit.
class Holder {
public:
    explicit Holder(const char* mode) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(exe) + L"\" --holder " +
                               std::wstring(mode, mode + strlen(mode));
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &si, &pi_))
            return;
        WaitUntil([&] { return (window_ = FindWindowW(nullptr, kHolderCaption)) != nullptr; },
                  10000);
        WaitUntil([&] { return window_ && GetForegroundWindow() == window_; }, 5000);
        // An edit control gets the focus once the window is active.
        if (HasEdit(mode))
            WaitUntil([&] { return FocusOf(window_) != window_; }, 5000);
    }
    static HWND FocusOf(HWND w) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!w || !GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info)) return w;
        return info.hwndFocus ? info.hwndFocus : w;
    }
    ~Holder() {
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 10000) != WAIT_OBJECT_0)
                TerminateProcess(pi_.hProcess, 1);
            CloseHandle(pi_.hProcess);
            CloseHandle(pi_.hThread);
        }
    }
    bool InFront() const { return window_ && GetForegroundWindow() == window_; }
    // Returns once the holder has stopped handling messages.
    bool Hang() const {
        HANDLE hung = CreateEventW(nullptr, TRUE, FALSE, kHungEvent);
        PostMessageW(window_, kHang, 0, 0);
        bool ok = WaitForSingleObject(hung, 5000) == WAIT_OBJECT_0;
        CloseHandle(hung);
        return ok;
    }

private:
    PROCESS_INFORMATION pi_{};
    HWND window_ = nullptr;
};

struct Result {
    BOOL ok = FALSE;
    std::wstring wide;
    std::string ansi;
    std::string appName;
    DWORD ms = 0;
};

class SelectTest : public testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(QUILLLIB_PATH);
        ASSERT_NE(module_, nullptr);
        get_ = reinterpret_cast<GetSelectionFn>(
            reinterpret_cast<void*>(GetProcAddress(module_, "GetSelection")));
        ASSERT_NE(get_, nullptr);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    Result Call() const {
        Result r;
        char appName[261];
        memset(appName, 'x', sizeof appName);
        const char* ansi = nullptr;
        const wchar_t* wide = nullptr;
        DWORD start = GetTickCount();
        r.ok = get_(appName, &ansi, &wide);
        r.ms = GetTickCount() - start;
        if (wide) r.wide = wide;
        if (ansi) r.ansi = ansi;
        r.appName.assign(appName, strnlen(appName, sizeof appName));
        return r;
    }

    HMODULE module_ = nullptr;
    GetSelectionFn get_ = nullptr;
};

std::string Ansi(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    return s;
}

TEST_F(SelectTest, ReadsEditControlsWithoutTheClipboard) {
    for (const EditCase& c : kEditCases) {
        SCOPED_TRACE(c.mode);
        Holder holder(c.mode);
        ASSERT_TRUE(holder.InFront());
        if (strcmp(c.mode, "edit-hung") == 0) {
            ASSERT_TRUE(holder.Hang());
        }
        DWORD sequence = GetClipboardSequenceNumber();
        Result r = Call();
        EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
        EXPECT_EQ(_stricmp(r.appName.c_str(), kExeName), 0) << r.appName;
        if (!c.expected) {
            EXPECT_FALSE(r.ok);
            EXPECT_LT(r.ms, 500u);
            continue;
        }
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.wide, c.expected);
        EXPECT_EQ(r.ansi, Ansi(c.expected));
    }
}

// The user's clipboard: text and a format of the user's own program.
const wchar_t kUserText[] = L"the user's text";
const BYTE kUserBytes[] = {1, 2, 3, 0, 250, 7};

UINT UserFormat() { return RegisterClipboardFormatW(L"QuillLibTest.UserFormat"); }

void PutUserClipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE, sizeof kUserText);
    memcpy(GlobalLock(text), kUserText, sizeof kUserText);
    GlobalUnlock(text);
    SetClipboardData(CF_UNICODETEXT, text);
    HGLOBAL bytes = GlobalAlloc(GMEM_MOVEABLE, sizeof kUserBytes);
    memcpy(GlobalLock(bytes), kUserBytes, sizeof kUserBytes);
    GlobalUnlock(bytes);
    SetClipboardData(UserFormat(), bytes);
    CloseClipboard();
}

std::vector<BYTE> ClipboardBytes(UINT format) {
    std::vector<BYTE> out;
    if (!OpenClipboard(nullptr)) return {0xEE};
    if (HANDLE h = GetClipboardData(format)) {
        auto* p = static_cast<const BYTE*>(GlobalLock(h));
        out.assign(p, p + GlobalSize(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

void ExpectUserClipboard() {
    std::vector<BYTE> text = ClipboardBytes(CF_UNICODETEXT);
    ASSERT_GE(text.size(), sizeof kUserText);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(text.data())), kUserText);
    std::vector<BYTE> bytes = ClipboardBytes(UserFormat());
    ASSERT_GE(bytes.size(), sizeof kUserBytes);
    EXPECT_EQ(memcmp(bytes.data(), kUserBytes, sizeof kUserBytes), 0);
}

void SendKey(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &in, sizeof in);
}

bool KeyDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

TEST_F(SelectTest, CopiesThroughTheClipboardAndGivesItBack) {
    // The user may still hold the Ctrl of a hot key: it stays held after the copy.
    for (bool ctrlHeld : {false, true}) {
        SCOPED_TRACE(ctrlHeld ? "Ctrl held" : "no key held");
        PutUserClipboard();
        Holder holder("copy");
        ASSERT_TRUE(holder.InFront());
        if (ctrlHeld) {
            SendKey(VK_CONTROL, false);
            ASSERT_TRUE(WaitUntil([] { return KeyDown(VK_CONTROL); }, 2000));
        }
        DWORD sequence = GetClipboardSequenceNumber();
        Result r = Call();
        EXPECT_EQ(KeyDown(VK_CONTROL), ctrlHeld);
        if (ctrlHeld) SendKey(VK_CONTROL, true);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.wide, kCopiedText);
        EXPECT_EQ(r.ansi, Ansi(kCopiedText));
        EXPECT_EQ(_stricmp(r.appName.c_str(), kExeName), 0) << r.appName;
        EXPECT_LT(r.ms, 1500u);
        EXPECT_NE(GetClipboardSequenceNumber(), sequence);  // the copy happened
        ExpectUserClipboard();
    }
}

TEST_F(SelectTest, ReadsAMegabyteSelection) {
    Holder holder(kBigMode);
    ASSERT_TRUE(holder.InFront());
    Result r = Call();
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.wide == BigText()) << r.wide.size();
    EXPECT_LT(r.ms, 1500u);
}

TEST_F(SelectTest, HeldShiftMeansNoCopy) {
    PutUserClipboard();
    Holder holder("copy");
    ASSERT_TRUE(holder.InFront());
    SendKey(VK_SHIFT, false);
    ASSERT_TRUE(WaitUntil([] { return KeyDown(VK_SHIFT); }, 2000));
    DWORD sequence = GetClipboardSequenceNumber();
    Result r = Call();
    SendKey(VK_SHIFT, true);
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.ms, 2000u);  // it waited about a second for the key to go up
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    ExpectUserClipboard();
}

TEST_F(SelectTest, CopyGivesBackAnImage) {
    const DWORD pixels[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF};
    HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, pixels);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_BITMAP, bitmap);
    CloseClipboard();
    {
        Holder holder("copy");
        ASSERT_TRUE(holder.InFront());
        Result r = Call();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.wide, kCopiedText);
    }
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    auto restored = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    BITMAP info{};
    ASSERT_TRUE(restored && GetObjectW(restored, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 2);
    EXPECT_EQ(info.bmHeight, 2);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, restored);
    EXPECT_EQ(GetPixel(dc, 0, 0) & 0xFFFFFF, 0x0000FFu);  // red, as COLORREF
    SelectObject(dc, old);
    DeleteDC(dc);
    CloseClipboard();
}

TEST_F(SelectTest, CopyGivesBackFiles) {
    // Only files on the clipboard, as Explorer's Copy leaves them: names in a DROPFILES block.
    std::wstring names = L"C:\\users\\отчёт 1.txt";
    names += L'\0';
    names += L"C:\\b.txt";
    names += L'\0';
    names += L'\0';
    std::vector<BYTE> drop(sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    DROPFILES header{};
    header.pFiles = sizeof(DROPFILES);
    header.fWide = TRUE;
    memcpy(drop.data(), &header, sizeof header);
    memcpy(drop.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, drop.size());
    memcpy(GlobalLock(h), drop.data(), drop.size());
    GlobalUnlock(h);
    SetClipboardData(CF_HDROP, h);
    CloseClipboard();
    {
        Holder holder("copy");
        ASSERT_TRUE(holder.InFront());
        Result r = Call();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.wide, kCopiedText);
    }
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    std::vector<BYTE> back = ClipboardBytes(CF_HDROP);
    ASSERT_GE(back.size(), drop.size());
    EXPECT_EQ(memcmp(back.data(), drop.data(), drop.size()), 0);
}

TEST_F(SelectTest, ForegroundWindowClosingDuringTheCall) {
    for (const char* mode : {kEditClosesMode, "copy-closes"}) {
        SCOPED_TRACE(mode);
        PutUserClipboard();
        Holder holder(mode);
        ASSERT_TRUE(holder.InFront());
        Result r = Call();
        EXPECT_FALSE(r.ok);
        EXPECT_LT(r.ms, 1500u);
        ExpectUserClipboard();
    }
}

TEST_F(SelectTest, NoKeysForAProgramThatDoesNotAnswer) {
    PutUserClipboard();
    Holder holder("copy");
    ASSERT_TRUE(holder.InFront());
    ASSERT_TRUE(holder.Hang());
    DWORD sequence = GetClipboardSequenceNumber();
    Result r = Call();
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.ms, 1000u);
    // Once the holder wakes and has handled all its input, it has copied nothing.
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, kInputDoneEvent);
    SendKey(VK_F24, false);
    SendKey(VK_F24, true);
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    CloseHandle(done);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    ExpectUserClipboard();
}

// A named manual-reset event of the test's own, created unset.
class Event {
public:
    explicit Event(const wchar_t* name) : handle_(CreateEventW(nullptr, TRUE, FALSE, name)) {}
    ~Event() { CloseHandle(handle_); }
    bool IsSet() const { return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0; }
    bool Wait(DWORD ms) const { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
    void Set() const { SetEvent(handle_); }

private:
    HANDLE handle_;
};

// Waits until every key sent so far has reached the holder.
bool HolderHandledInput() {
    Event done(kInputDoneEvent);
    SendKey(VK_F24, false);
    SendKey(VK_F24, true);
    return done.Wait(10000);
}

TEST_F(SelectTest, CopyKeysBearTheLibrarysMark) {
    PutUserClipboard();
    Event saw(kSawCopyEvent), marked(kMarkedCopyEvent);
    Holder holder("copy");
    ASSERT_TRUE(holder.InFront());
    ASSERT_TRUE(Call().ok);
    EXPECT_TRUE(saw.IsSet());
    EXPECT_TRUE(marked.IsSet());
    ExpectUserClipboard();
}

TEST_F(SelectTest, NoKeyIsEverSentIntoAConsoleOrTerminal) {
    for (const char* cls : {"WineConsoleClass", "ConsoleWindowClass",
                            "CASCADIA_HOSTING_WINDOW_CLASS", "mintty", "PuTTY",
                            "VirtualConsoleClass"}) {
        SCOPED_TRACE(cls);
        PutUserClipboard();
        Event saw(kSawCopyEvent);
        Holder holder((std::string(kTerminalPrefix) + cls).c_str());
        ASSERT_TRUE(holder.InFront());
        const DWORD sequence = GetClipboardSequenceNumber();
        Result r = Call();
        EXPECT_FALSE(r.ok);
        ASSERT_TRUE(HolderHandledInput());
        EXPECT_FALSE(saw.IsSet()) << "Ctrl+C reached the terminal";
        EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
        ExpectUserClipboard();
    }
}

TEST_F(SelectTest, CopyWaitsForTheHotKeysAltToGoUp) {
    // Alt is still held when the call starts and goes up while it waits: the copy is made,
    // and the holder never sees Alt+Ctrl+C.
    PutUserClipboard();
    Event saw(kSawCopyEvent), modified(kModifiedCopyEvent);
    Holder holder("copy");
    ASSERT_TRUE(holder.InFront());
    SendKey(VK_MENU, false);
    ASSERT_TRUE(WaitUntil([] { return KeyDown(VK_MENU); }, 2000));
    // People hold Alt for a while after the hot key: half a second here, unless the call gives
    // up before that.
    Result r;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread call([&] {
        r = Call();
        SetEvent(done);
    });
    WaitForSingleObject(done, 500);
    SendKey(VK_MENU, true);
    call.join();
    CloseHandle(done);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.wide, kCopiedText);
    EXPECT_TRUE(saw.IsSet());
    EXPECT_FALSE(modified.IsSet());
    ExpectUserClipboard();
}

TEST_F(SelectTest, ARestoreThatFailsIsKeptAndDoneOnceTheClipboardIsFree) {
    // The copying program keeps the clipboard open after its copy, past every retry of the
    // call; once it lets go the user's content comes back.
    PutUserClipboard();
    Event holding(kHoldingEvent), release(kReleaseClipboardEvent);
    Holder holder("copy-holds");
    ASSERT_TRUE(holder.InFront());
    Result r = Call();
    EXPECT_FALSE(r.ok);  // the copy could not be read either
    ASSERT_TRUE(holding.IsSet());
    release.Set();
    auto userTextBack = [] {
        std::vector<BYTE> text = ClipboardBytes(CF_UNICODETEXT);
        return text.size() >= sizeof kUserText &&
               std::wstring(reinterpret_cast<const wchar_t*>(text.data())) == kUserText;
    };
    ASSERT_TRUE(WaitUntil(userTextBack, 10000));
    ExpectUserClipboard();
}

TEST_F(SelectTest, AKeptRestoreGivesWayToANewCopyOfTheUser) {
    PutUserClipboard();
    Event holding(kHoldingEvent), release(kReleaseClipboardEvent);
    {
        Holder holder("copy-holds");
        ASSERT_TRUE(holder.InFront());
        EXPECT_FALSE(Call().ok);
        ASSERT_TRUE(holding.IsSet());
        // The user copies something new the moment the clipboard is free again: the library
        // must not put the old content over it.
        std::thread user([] {
            while (!OpenClipboard(nullptr)) Sleep(1);
            EmptyClipboard();
            const wchar_t text[] = L"newer";
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof text);
            memcpy(GlobalLock(h), text, sizeof text);
            GlobalUnlock(h);
            SetClipboardData(CF_UNICODETEXT, h);
            CloseClipboard();
        });
        release.Set();
        user.join();
    }
    // The next call runs any restore still kept; the newer text stays.
    Holder none("none");
    ASSERT_TRUE(none.InFront());
    EXPECT_FALSE(Call().ok);
    std::vector<BYTE> text = ClipboardBytes(CF_UNICODETEXT);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(text.data())), L"newer");
}

TEST_F(SelectTest, NoSelectionIsFalseWithinASecondAndLeavesTheClipboard) {
    PutUserClipboard();
    Holder holder("none");
    ASSERT_TRUE(holder.InFront());
    DWORD sequence = GetClipboardSequenceNumber();
    Result r = Call();
    EXPECT_FALSE(r.ok);
    EXPECT_LT(r.ms, 1800u);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    ExpectUserClipboard();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && strcmp(argv[1], "--holder") == 0) return RunHolder(argv[2]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

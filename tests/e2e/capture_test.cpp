// Selection capture on a desktop the program does not control: a clipboard another program
// holds, a console program in front, and Wine's own notepad and wordpad as the source.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "tests/e2e/program.h"
#include "tests/e2e/source_window.h"
#include "tests/e2e/main_window_driver.h"
#include "tests/e2e/translate_session.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {

// Settings every test shares. The log lines expected below begin "[English>Russian]" because of
// the selected pair.
const std::string kSettings =
    "bKeepLog=1\r\nBothLangsInLog=1\r\nSelectedPair=English-Russian\r\nMouse_Modifiers=2\r\n";

// Every format on the clipboard whose data is a memory block, with its bytes.
using Snapshot = std::map<UINT, std::string>;

// Bitmap, metafile and palette formats are skipped because their data is a GDI handle, not a
// memory block. If the clipboard cannot be opened, the result is {{0,"busy"}}, which can never
// equal a real snapshot.
Snapshot TakeSnapshot() {
    Snapshot formats;
    if (!WaitFor([] { return OpenClipboard(nullptr) != FALSE; })) return {{0, "busy"}};
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
        if (f == CF_BITMAP || f == CF_ENHMETAFILE || f == CF_METAFILEPICT || f == CF_PALETTE)
            continue;
        std::string bytes;
        if (HANDLE h = GetClipboardData(f)) {
            if (const void* p = GlobalLock(h)) {
                // GlobalSize can be larger than what was stored. Both snapshots are read the same
                // way, so they still compare equal.
                bytes.assign(static_cast<const char*>(p), GlobalSize(h));
                GlobalUnlock(h);
            }
        }
        formats[f] = bytes;
    }
    CloseClipboard();
    return formats;
}

// Makes a moveable block holding a copy of the bytes. Once it is passed to SetClipboardData, the
// clipboard owns it.
HGLOBAL Global(const void* bytes, std::size_t size) {
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(g), bytes, size);
    GlobalUnlock(g);
    return g;
}

// What the user had copied: text, rich text and a format of the user's own program.
bool PutUserClipboard() {
    if (!WaitFor([] { return OpenClipboard(nullptr) != FALSE; })) return false;
    EmptyClipboard();
    // sizeof counts the terminator, so the stored text ends in its null character.
    const wchar_t text[] = L"the user's own text, ß Ж 中";
    SetClipboardData(CF_UNICODETEXT, Global(text, sizeof text));
    const char rtf[] = "{\\rtf1\\ansi user}";
    SetClipboardData(RegisterClipboardFormatW(L"Rich Text Format"), Global(rtf, sizeof rtf));
    // sizeof counts every byte, including the embedded null and the final 0xFF. The snapshot
    // comparison therefore checks binary data byte for byte.
    const char own[] = "\x01\x02user\0data\xFF";
    SetClipboardData(RegisterClipboardFormatW(L"E2E user data"), Global(own, sizeof own));
    CloseClipboard();
    return true;
}

// Whether the window's thread answers within a quarter second.
bool Answers(HWND w) {
    DWORD_PTR r = 0;
    // SMTO_ABORTIFHUNG makes the call fail at once for a thread the system considers hung, instead
    // of waiting out the 250 ms.
    return SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 250, &r) != 0;
}

// A window that answers Ctrl+C as programs without a standard edit control do: it puts its
// text on the clipboard. Lives on this thread.
LRESULT CALLBACK CopySourceProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // GetKeyState sets the high bit while a key is down, which makes the SHORT negative.
    if (m == WM_KEYDOWN && wp == 'C' && GetKeyState(VK_CONTROL) < 0) {
        if (OpenClipboard(w)) {
            EmptyClipboard();
            const wchar_t text[] = L"copied";
            SetClipboardData(CF_UNICODETEXT, Global(text, sizeof text));
            CloseClipboard();
        }
        return 0;
    }
    // Swallowing SC_KEYMENU stops the Alt of the hot key from putting this window into menu mode.
    if (m == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) return 0;
    return DefWindowProcW(w, m, wp, lp);
}

TEST(Capture, AClipboardHeldByAnotherProgramHoldsUpNeitherTheWindowNorTheHotKeys) {
    Session s(kSettings + "CopyToClipboard=1\r\n");
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture";
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(PutUserClipboard());
    const Snapshot user = TakeSnapshot();

    WNDCLASSW wc{};
    wc.lpfnWndProc = CopySourceProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"E2ECopySource";
    RegisterClassW(&wc);
    HWND copySource = CreateWindowW(wc.lpszClassName, L"copy source",
                                    WS_OVERLAPPEDWINDOW | WS_VISIBLE, 150, 150, 300, 200,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(copySource);
    SetForegroundWindow(copySource);
    SetFocus(copySource);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == copySource; }));

    // Another program opens the clipboard and keeps it for three seconds.
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        HWND own = CreateWindowW(L"STATIC", L"holder", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
        if (OpenClipboard(own)) {
            SetEvent(held);
            // Waits on a new event that is never signalled, which keeps the clipboard open for
            // three seconds.
            WaitForSingleObject(CreateEventW(nullptr, TRUE, FALSE, nullptr), 3000);
            CloseClipboard();
        }
        DestroyWindow(own);
        // Set only after CloseClipboard, so the polling loop below ends only once the clipboard is
        // free again.
        released = true;
    });
    // The hot key and the translation start only after the clipboard is known to be held.
    ASSERT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
    // The hot key over a program that copies, and a translation whose copy must wait.
    PressAlt1();
    s.Translate(L"held");
    int silent = 0, asked = 0;
    // Each poll asks the main window to answer within 250 ms. asked > 5 shows the polls really ran
    // while the clipboard was held, and silent counts the polls it missed.
    WaitFor([&] {
        ++asked;
        if (!Answers(s.main)) ++silent;
        return released.load();
    }, 10s);
    holder.join();
    CloseHandle(held);
    EXPECT_GT(asked, 5);
    EXPECT_EQ(silent, 0) << "the window did not answer while the clipboard was held";

    // The translation's copy lands once the clipboard is free.
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] held"));
    // The copy lands only after the holder has let go, so this wait has to outlast the
    // three-second hold.
    EXPECT_TRUE(WaitFor([] { return ClipboardText() == L"[English>Russian] held"; }))
        << ::testing::PrintToString(ClipboardText());
    DestroyWindow(copySource);

    // Both hot keys still work.
    SourceWindow source;
    ASSERT_TRUE(source.Select(L"Привет", 0, 6));
    PressAlt1();
    EXPECT_TRUE(s.WaitLogStartsWith(L"[English>Russian] Привет"));
    ASSERT_TRUE(source.Select(L"Доброе утро", 0, 0));
    ASSERT_TRUE(DragSelect(source.edit, VK_CONTROL, 11));
    EXPECT_TRUE(s.WaitLogStartsWith(L"[English>Russian] Доброе утро"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

// strtoul gives 0 for a missing or empty file, so the waits read that as "not counting yet".
unsigned long ReadCounter(const fs::path& file) {
    return std::strtoul(ReadFile(file).c_str(), nullptr, 10);
}

fs::path SystemFile(const wchar_t* name) {
    wchar_t dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    return fs::path(dir) / name;
}

TEST(Capture, AConsoleProgramSurvivesTheHotKey) {
    Session s(kSettings);
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture";
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(PutUserClipboard());
    const Snapshot user = TakeSnapshot();

    const fs::path counter = s.app.Dir() / "counter.txt";
    // The counter program runs under wineconsole. Its path and the counter file path are each
    // quoted so that spaces in them survive.
    Process console = Process::Start(SystemFile(L"wineconsole.exe"),
                                     L"\"" + fs::path(E2E_CONSOLE_COUNTER).wstring() + L"\" \"" +
                                         counter.wstring() + L"\"");
    HWND window = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (window = FindWindowW(L"WineConsoleClass", nullptr)); }, 20s));
    // A count above zero shows the console program is running before the hot key is pressed over
    // it.
    ASSERT_TRUE(WaitFor([&] { return ReadCounter(counter) > 0; }, 20s));
    SetForegroundWindow(window);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == window; }));

    PressAlt1();
    // The hot key fired over the console: the hook names the program in front.
    EXPECT_TRUE(WaitFor([&] { return s.app.ReadSysParams().appName[0] != '\0'; }));
    // Hot keys are fetched one at a time, in turn: once one over an edit control has been
    // translated, the one over the console is done too.
    SourceWindow source;
    ASSERT_TRUE(source.Select(L"после консоли", 0, -1));
    PressAlt1();
    EXPECT_TRUE(s.WaitLogStartsWith(L"[English>Russian] после консоли"));
    // Counted after the edit-control translation. The console must keep counting past this value
    // to show the hot key did not stall it.
    const unsigned long after = ReadCounter(counter);
    EXPECT_TRUE(WaitFor([&] { return ReadCounter(counter) > after + 5; }))
        << "the console program stopped counting";
    EXPECT_FALSE(FindMessageBox(L"Quillon"));
    // Only the edit-control selection reached the server; the console gave no text.
    EXPECT_EQ(s.peer.Count(kTranslatePath), 1);  // the console gave nothing to translate
    // The clipboard is exactly as the user left it after capturing over both the console and the
    // edit control.
    EXPECT_EQ(TakeSnapshot(), user);

    PostMessageW(window, WM_CLOSE, 0, 0);
    // The console is asked to close and is terminated if it is still running after 10 s.
    if (!console.WaitExit(10s)) TerminateProcess(console.Handle(), 1);
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

struct ForeignEditor {
    const char* name;
    std::vector<fs::path> places;  // where Wine keeps the program
    const wchar_t* editClassPrefix;
};

// Returns the first path that exists, or an empty path. The test asserts the result is not empty.
fs::path Existing(const std::vector<fs::path>& places) {
    for (const fs::path& p : places)
        if (fs::exists(p)) return p;
    return {};
}

struct Found {
    DWORD pid;
    HWND top = nullptr;
};

// Keeps the first visible, unowned top-level window of the process. Returning FALSE stops the
// enumeration there.
BOOL CALLBACK FindTop(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == f->pid && IsWindowVisible(w) && !GetWindow(w, GW_OWNER)) {
        f->top = w;
        return FALSE;
    }
    return TRUE;
}

struct ChildSearch {
    const wchar_t* prefix;
    HWND found = nullptr;
};

// Matches a class name that starts with the prefix, ignoring case, so "RichEdit" matches any class
// name beginning that way. Class names are read into 64 characters.
BOOL CALLBACK FindChild(HWND w, LPARAM lp) {
    auto* c = reinterpret_cast<ChildSearch*>(lp);
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    if (_wcsnicmp(name, c->prefix, wcslen(c->prefix)) == 0) {
        c->found = w;
        return FALSE;
    }
    return TRUE;
}

TEST(Capture, SelectionsOfWinesNotepadAndWordpadArriveExactly) {
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    const fs::path win = windows;
    const ForeignEditor editors[] = {
        {"notepad", {win / "system32" / "notepad.exe", win / "notepad.exe"}, L"Edit"},
        {"wordpad",
         {win.root_path() / "Program Files" / "Windows NT" / "Accessories" / "wordpad.exe",
          win / "system32" / "wordpad.exe"},
         L"RichEdit"},
    };
    // Text from several scripts and symbols. The editor's name is added so each editor's log line
    // is different.
    const std::wstring base = L"Straße – Привет, мир – 你好世界 – ½ … ™ ";
    Session s(kSettings);
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture";
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(PutUserClipboard());
    const Snapshot user = TakeSnapshot();
    int translations = 0;
    for (const ForeignEditor& e : editors) {
        SCOPED_TRACE(e.name);
        const fs::path exe = Existing(e.places);
        ASSERT_FALSE(exe.empty()) << "Wine's " << e.name << " was not found";
        Process editor = Process::Start(exe, L"");
        Found top{editor.Id()};
        ASSERT_TRUE(WaitFor([&] {
            EnumWindows(FindTop, reinterpret_cast<LPARAM>(&top));
            return top.top != nullptr;
        }, 20s));
        ChildSearch edit{e.editClassPrefix};
        ASSERT_TRUE(WaitFor([&] {
            EnumChildWindows(top.top, FindChild, reinterpret_cast<LPARAM>(&edit));
            return edit.found != nullptr;
        }));
        // Editor names are ASCII, so widening each char gives the same text.
        const std::wstring text = base + std::wstring(e.name, e.name + strlen(e.name));
        SendMessageW(edit.found, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        SetForegroundWindow(top.top);
        ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == top.top; }));
        // The focus into the editor (wordpad starts with it in its font box), through the
        // editor's own input state: mouse input could still move the selection later.
        const DWORD editorThread = GetWindowThreadProcessId(top.top, nullptr);
        // Attaching to the editor's input state lets SetFocus target a window on another thread.
        // The attachment is undone right away.
        AttachThreadInput(GetCurrentThreadId(), editorThread, TRUE);
        SetFocus(edit.found);
        AttachThreadInput(GetCurrentThreadId(), editorThread, FALSE);
        ASSERT_TRUE(WaitFor([&] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            return GetGUIThreadInfo(editorThread, &info) && info.hwndFocus == edit.found;
        }));
        // Selects all the text (0 to -1) so that the whole string is what gets captured.
        SendMessageW(edit.found, EM_SETSEL, 0, -1);

        PressAlt1();
        EXPECT_TRUE(s.WaitLogStartsWith(L"[English>Russian] " + text))
            << " hot key named " << s.app.ReadSysParams().appName
                           << ", foreground " << (GetForegroundWindow() == top.top);
        EXPECT_EQ(Text(s.Item(kInputPane)), text);
        // Each editor adds exactly one request to the server's count.
        EXPECT_EQ(s.peer.Count(kTranslatePath), ++translations);
        EXPECT_EQ(TakeSnapshot(), user);
        // The editor is ended outright and waited for before the next one starts.
        TerminateProcess(editor.Handle(), 0);
        editor.WaitExit();
    }
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(Capture, WhatAPaneCopiedStaysOnTheClipboardAfterExit) {
    Session s(kSettings);
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture";
    ASSERT_TRUE(s.Start());
    const std::wstring text = L"Grüße, 你好 😀";
    SendMessageW(s.Item(kInputPane), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(s.Item(kInputPane), EM_SETSEL, 0, -1);
    // The sequence number is recorded first, so the wait can tell that WM_COPY really changed the
    // clipboard.
    const DWORD sequence = GetClipboardSequenceNumber();
    SendMessageW(s.Item(kInputPane), WM_COPY, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return GetClipboardSequenceNumber() != sequence; }));
    EXPECT_EQ(s.app.CloseAll(), 0u);
    // Checked after the program has exited. The text includes characters outside ASCII and an
    // emoji stored as a surrogate pair.
    EXPECT_EQ(ClipboardText(), text);
}

}  // namespace
}  // namespace e2e

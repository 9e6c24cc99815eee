// The program's clipboard under Wine: viewer chain, nested openings, formats written together and
// read by another process, and a clipboard held by another process. The exe is its own second
// process: "--child <mode> ..." runs one clipboard action and exits.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/support/error.h"
#include "desktop/clipboard.h"
#include "tests/win/wait.h"

namespace quill {
namespace {

const char kAnsi[] = "Caf\xE9 & {braces} \\ 100%";
const char kRtf[] =
    "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Arial;}}"
    "\\f0\\fs20 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par}";
const wchar_t kWide[] = L"\x041f\x0440\x0438\x0432\x0435\x0442, \x03b1\x03b2 \xd83d\xde00 caf\xe9";
const wchar_t kTestFormat[] = L"Quillon test format";

// Wine lets a second opener in when both name the same owner window (or none), so whoever
// holds the clipboard in these tests opens it with a window of its own.
struct OwnedOpening {
    HWND owner = CreateWindowExW(0, L"STATIC", L"holder", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    bool open = OpenClipboard(owner) != FALSE;
    ~OwnedOpening() {
        if (open) CloseClipboard();
        DestroyWindow(owner);
    }
};

// The bytes stored under `format`, empty when absent.
std::string ReadFormat(UINT format) {
    std::string bytes;
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(20);
    if (HANDLE data = GetClipboardData(format)) {
        if (const void* p = GlobalLock(data)) {
            bytes.assign(static_cast<const char*>(p), GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return bytes;
}

// Up to and including the first zero of the item size.
std::string Terminated(const std::string& bytes, std::size_t unit) {
    for (std::size_t i = 0; i + unit <= bytes.size(); i += unit)
        if (bytes.compare(i, unit, std::string(unit, '\0')) == 0) return bytes.substr(0, i + unit);
    return bytes;
}

std::string AsBytes(const char* text) { return std::string(text) + '\0'; }
std::string AsBytes(const wchar_t* text) {
    return std::string(reinterpret_cast<const char*>(text), (wcslen(text) + 1) * sizeof(wchar_t));
}

// What a plain program does: open, empty, set one format, close.
bool PutUnicode(const wchar_t* text) {
    for (int i = 0; i < 50 && !OpenClipboard(nullptr); ++i) Sleep(20);
    EmptyClipboard();
    const std::size_t size = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    memcpy(GlobalLock(memory), text, size);
    GlobalUnlock(memory);
    const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!ok) GlobalFree(memory);
    return CloseClipboard() && ok;
}

// Runs `action` on another thread while this thread keeps handling messages, since the viewer
// notifications the other thread causes are sent to windows of this thread.
template <typename F>
void OnOtherThread(F action) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        action();
        done = true;
    });
    EXPECT_TRUE(test::PumpUntil([&] { return done.load(); }, 15000));
    worker.join();
}

// Starts this exe in a child mode; null on failure.
HANDLE StartChild(const std::wstring& args) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --child " + args;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// The child's exit code, handling this thread's messages meanwhile.
DWORD FinishChild(HANDLE process) {
    if (!process) return 1000;
    EXPECT_TRUE(test::PumpUntil(
        [&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, 20000));
    DWORD code = 1001;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

DWORD RunChild(const std::wstring& args) { return FinishChild(StartChild(args)); }

std::wstring UniqueName(const wchar_t* what) {
    return L"QuillonClipTest" + std::wstring(what) + std::to_wstring(GetCurrentProcessId());
}

TEST(ClipboardViewer, JoiningIsSilentAndChangesFromAThreadOrProcessArrive) {
    ClipboardEx viewer;
    int changes = 0;
    viewer.onChange = [&] { ++changes; };
    viewer.StartViewing();
    ASSERT_TRUE(viewer.Viewing());
    const HWND window = viewer.Handle();
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetClipboardViewer(), window);
    test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(viewer.onChange);  // handed back after joining

    OnOtherThread([] { EXPECT_TRUE(PutUnicode(L"from a thread")); });
    EXPECT_TRUE(test::PumpUntil([&] { return changes >= 1; }));
    EXPECT_TRUE(ClipboardEx::HasFormat(CF_UNICODETEXT));

    const int before = changes;
    EXPECT_EQ(RunChild(L"set"), 0u);
    EXPECT_TRUE(test::PumpUntil([&] { return changes > before; }));
    EXPECT_EQ(Terminated(ReadFormat(CF_UNICODETEXT), 2), AsBytes(L"from a process"));

    viewer.StopViewing();
    EXPECT_FALSE(viewer.Viewing());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_NE(GetClipboardViewer(), window);
    const int after = changes;
    OnOtherThread([] { EXPECT_TRUE(PutUnicode(L"nobody looks")); });
    test::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(changes, after);
}

TEST(ClipboardViewer, ChangesArePassedAlongTheChainAndLeaversAreReplaced) {
    ClipboardEx a, b, c;
    int changes[3] = {};
    a.onChange = [&] { ++changes[0]; };
    b.onChange = [&] { ++changes[1]; };
    c.onChange = [&] { ++changes[2]; };
    a.StartViewing();
    const HWND outside = a.NextViewer();  // a viewer of another program, if any
    b.StartViewing();
    c.StartViewing();
    ASSERT_EQ(c.NextViewer(), b.Handle());  // chain: c -> b -> a -> outside
    ASSERT_EQ(b.NextViewer(), a.Handle());

    OnOtherThread([] { PutUnicode(L"one"); });
    EXPECT_TRUE(test::PumpUntil([&] { return changes[0] && changes[1] && changes[2]; }));

    // The leaver is the next viewer of the head: the head takes the leaver's successor.
    b.StopViewing();
    EXPECT_EQ(c.NextViewer(), a.Handle());
    // Chain b -> c -> a; the leaver is further down: b passes the notice to c, which repairs.
    b.StartViewing();
    ASSERT_EQ(b.NextViewer(), c.Handle());
    a.StopViewing();
    EXPECT_EQ(b.NextViewer(), c.Handle());
    EXPECT_EQ(c.NextViewer(), outside);

    const int seenByA = changes[0];
    const int seenByC = changes[2];
    OnOtherThread([] { PutUnicode(L"two"); });
    EXPECT_TRUE(test::PumpUntil([&] { return changes[2] > seenByC; }));
    EXPECT_EQ(changes[0], seenByA);
}

bool OpenableElsewhere() {
    bool opened = false;
    std::thread([&] { opened = OwnedOpening().open; }).join();
    return opened;
}

TEST(ClipboardOpen, NestsAndOnlyTheOutermostCloseReleases) {
    ClipboardEx clipboard;
    clipboard.Close();  // without Open: nothing
    EXPECT_EQ(clipboard.OpenCount(), 0);
    clipboard.Open();
    clipboard.Open();
    EXPECT_EQ(clipboard.OpenCount(), 2);
    EXPECT_FALSE(OpenableElsewhere());
    clipboard.Close();
    EXPECT_FALSE(OpenableElsewhere());
    clipboard.Close();
    EXPECT_TRUE(OpenableElsewhere());
    clipboard.Close();
    EXPECT_EQ(clipboard.OpenCount(), 0);
}

TEST(ClipboardOpen, HeldByAnotherProcessFailsWithoutWaitingAndAWriteWaitsForIt) {
    const std::wstring heldName = UniqueName(L"Held"), releaseName = UniqueName(L"Release");
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, heldName.c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
    HANDLE child = StartChild(L"hold " + heldName + L" " + releaseName);
    ASSERT_TRUE(child);
    ASSERT_EQ(WaitForSingleObject(held, 15000), WAIT_OBJECT_0);

    ClipboardEx clipboard;
    clipboard.StartViewing();
    const DWORD start = GetTickCount();
    std::string message;
    try {
        clipboard.SetAnsiText(CF_TEXT, "never written");
    } catch (const Error& e) {
        message = e.what();
    }
    // The window's thread gives up after about 50 ms; the bound only tells it from the two
    // seconds an older rule waited.
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(message, "Cannot open clipboard");
    EXPECT_EQ(clipboard.OpenCount(), 0);

    // A write when free returns at once and is done by the timer; a later one replaces it.
    clipboard.WriteWhenFree({AnsiItem(CF_TEXT, "first")});
    EXPECT_TRUE(clipboard.WritePending());
    clipboard.WriteWhenFree({AnsiItem(CF_TEXT, kAnsi), WideItem(CF_UNICODETEXT, kWide)});
    EXPECT_TRUE(clipboard.WritePending());
    SetEvent(release);
    EXPECT_EQ(FinishChild(child), 0u);
    CloseHandle(held);
    CloseHandle(release);
    EXPECT_TRUE(test::PumpUntil([&] { return !clipboard.WritePending(); }, 10000));
    EXPECT_EQ(Terminated(ReadFormat(CF_TEXT), 1), AsBytes(kAnsi));
    EXPECT_EQ(Terminated(ReadFormat(CF_UNICODETEXT), 2), AsBytes(kWide));
    EXPECT_EQ(clipboard.OpenCount(), 0);
    EXPECT_TRUE(OpenableElsewhere());

    // Free at once: written before the call returns.
    clipboard.WriteWhenFree({AnsiItem(CF_TEXT, "written")});
    EXPECT_FALSE(clipboard.WritePending());
    EXPECT_EQ(Terminated(ReadFormat(CF_TEXT), 1), AsBytes("written"));
}

TEST(ClipboardViewer, AViewerThatDoesNotAnswerHoldsNothingUp) {
    // Another program's viewer joins the chain and stops answering; we join after it, so
    // every notification we get is passed to it.
    const std::wstring joinedName = UniqueName(L"Joined"), releaseName = UniqueName(L"Wake"),
                       wokeName = UniqueName(L"Woke");
    HANDLE joined = CreateEventW(nullptr, TRUE, FALSE, joinedName.c_str());
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str());
    HANDLE woke = CreateEventW(nullptr, TRUE, FALSE, wokeName.c_str());
    HANDLE child = StartChild(L"hung-viewer " + joinedName + L" " + releaseName + L" " + wokeName);
    ASSERT_TRUE(child);
    ASSERT_EQ(WaitForSingleObject(joined, 15000), WAIT_OBJECT_0);

    ClipboardEx viewer;
    int changes = 0;
    viewer.onChange = [&] { ++changes; };
    viewer.StartViewing();
    EXPECT_NE(viewer.NextViewer(), nullptr);
    OnOtherThread([] { PutUnicode(L"while a viewer hangs"); });
    EXPECT_TRUE(test::PumpUntil([&] { return changes > 0; }, 10000));
    EXPECT_NE(WaitForSingleObject(woke, 0), WAIT_OBJECT_0) << "we waited for the hung viewer";
    viewer.StopViewing();

    SetEvent(release);
    EXPECT_EQ(FinishChild(child), 0u);
    CloseHandle(joined);
    CloseHandle(release);
    CloseHandle(woke);
}

TEST(ClipboardWrite, FormatsWrittenInOneOpeningReplaceThePreviousContentTogether) {
    EXPECT_NE(ClipboardFormatRtf(), 0u);
    EXPECT_EQ(ClipboardFormatRtf(), RegisterClipboardFormatW(L"Rich Text Format"));
    const UINT old = RegisterClipboardFormatW(kTestFormat);

    ClipboardEx clipboard;
    {
        ClipboardOpening opening(clipboard);
        clipboard.SetAnsiText(old, "old");
        clipboard.SetWideText(CF_UNICODETEXT, L"old");
    }
    ASSERT_TRUE(ClipboardEx::HasFormat(old));
    {
        ClipboardOpening opening(clipboard);
        clipboard.SetAnsiText(CF_TEXT, kAnsi);
        clipboard.SetAnsiText(ClipboardFormatRtf(), kRtf);
        clipboard.SetWideText(CF_UNICODETEXT, kWide);
        EXPECT_EQ(clipboard.OpenCount(), 1);
    }
    EXPECT_EQ(clipboard.OpenCount(), 0);
    EXPECT_FALSE(ClipboardEx::HasFormat(old));
    EXPECT_TRUE(ClipboardEx::HasFormat(CF_TEXT));
    EXPECT_EQ(Terminated(ReadFormat(CF_TEXT), 1), AsBytes(kAnsi));
    EXPECT_EQ(Terminated(ReadFormat(ClipboardFormatRtf()), 1), AsBytes(kRtf));
    EXPECT_EQ(Terminated(ReadFormat(CF_UNICODETEXT), 2), AsBytes(kWide));
    EXPECT_EQ(RunChild(L"check"), 0u);

    // Without an outer opening each write stands alone and replaces what was there.
    clipboard.SetAnsiText(old, "first");
    clipboard.SetAnsiText(ClipboardFormatRtf(), "{\\rtf1 second}");
    EXPECT_FALSE(ClipboardEx::HasFormat(old));
    EXPECT_TRUE(ClipboardEx::HasFormat(ClipboardFormatRtf()));
    clipboard.Clear();
    EXPECT_FALSE(ClipboardEx::HasFormat(ClipboardFormatRtf()));
}

TEST(ClipboardWrite, AFailedWriteClosesTheClipboardAgain) {
    ClipboardEx clipboard;
    // A format number no clipboard accepts.
    EXPECT_ANY_THROW(clipboard.SetAnsiText(0, "x"));
    EXPECT_EQ(clipboard.OpenCount(), 0);
    EXPECT_TRUE(OpenableElsewhere());
}

// Child modes ---------------------------------------------------------------------------------

int ChildCheck() {
    if (Terminated(ReadFormat(CF_TEXT), 1) != AsBytes(kAnsi)) return 11;
    if (Terminated(ReadFormat(ClipboardFormatRtf()), 1) != AsBytes(kRtf)) return 12;
    if (Terminated(ReadFormat(CF_UNICODETEXT), 2) != AsBytes(kWide)) return 13;
    if (IsClipboardFormatAvailable(RegisterClipboardFormatW(kTestFormat))) return 14;
    return 0;
}

int ChildHold(const char* heldName, const char* releaseName) {
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, heldName);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, releaseName);
    if (!held || !release) return 21;
    OwnedOpening opening;
    if (!opening.open) return 22;
    SetEvent(held);
    WaitForSingleObject(release, 10000);
    return 0;
}

// Joins the viewer chain, then handles no message until told to wake.
int ChildHungViewer(const char* joinedName, const char* releaseName, const char* wokeName) {
    HANDLE joined = OpenEventA(EVENT_MODIFY_STATE, FALSE, joinedName);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, releaseName);
    HANDLE woke = OpenEventA(EVENT_MODIFY_STATE, FALSE, wokeName);
    if (!joined || !release || !woke) return 41;
    HWND window = CreateWindowExW(0, L"STATIC", L"hung viewer", WS_POPUP, 0, 0, 0, 0, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return 42;
    HWND next = SetClipboardViewer(window);
    SetEvent(joined);
    WaitForSingleObject(release, 20000);
    SetEvent(woke);
    ChangeClipboardChain(window, next);
    DestroyWindow(window);
    return 0;
}

int RunChildMode(int argc, char** argv) {
    const std::string mode = argc > 2 ? argv[2] : "";
    if (mode == "set") return PutUnicode(L"from a process") ? 0 : 31;
    if (mode == "check") return ChildCheck();
    if (mode == "hold" && argc > 4) return ChildHold(argv[3], argv[4]);
    if (mode == "hung-viewer" && argc > 5) return ChildHungViewer(argv[3], argv[4], argv[5]);
    return 99;
}

}  // namespace
}  // namespace quill

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") return quill::RunChildMode(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

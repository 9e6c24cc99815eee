// Hot-key translation in the real program: text selected in a window of this process is
// fetched when the keyboard hot key (Alt+1) is pressed or a mouse selection ends with the mouse
// modifier held, shown in the upper pane of the main window, which comes to the front, and
// translated.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/e2e/program.h"
#include "tests/e2e/source_window.h"
#include "tests/e2e/translate_session.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {

const std::string kSettings =
    "bKeepLog=1\r\nBothLangsInLog=1\r\nSelectedPair=English-Russian\r\n";

TEST(HotKey, KeyboardHotKeyTranslatesTheSelectionOfAnotherWindow) {
    Session s(kSettings);
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture: run through ctest";
    ASSERT_TRUE(s.Start());
    ASSERT_FALSE(IsWindowVisible(s.main));  // in the notification area only

    SourceWindow source;
    ASSERT_TRUE(source.edit);
    ASSERT_TRUE(source.Select(L"Привет мир. Hello", 0, 10));
    const DWORD sequence = GetClipboardSequenceNumber();
    PressAlt1();
    // The program reads the edit control of this thread: keep handling messages meanwhile.
    const std::wstring expected = L"[English>Russian] Привет мир";
    auto logShown = [&] { return Text(GetDlgItem(s.main, kOutputPane)).rfind(expected, 0) == 0; };
    EXPECT_TRUE(WaitFor(logShown, 15s))
        << ::testing::PrintToString(Text(GetDlgItem(s.main, kOutputPane))) << " requests "
        << s.peer.Count("/translate") << " box "
        << ::testing::PrintToString(MessageBoxText(FindMessageBox(L"Quillon")));
    EXPECT_EQ(Text(GetDlgItem(s.main, kInputPane)), L"Привет мир");
    EXPECT_TRUE(IsWindowVisible(s.main));
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == s.main; }));
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);  // read without the clipboard

    // A long selection reaches the upper pane cut to its 500 units.
    std::wstring words;
    while (words.size() < 700) words += L"слово word ";
    ASSERT_TRUE(source.Select(words, 0, -1));
    PressAlt1();
    const std::wstring cut = words.substr(0, 500);
    EXPECT_TRUE(WaitFor([&] { return Text(GetDlgItem(s.main, kInputPane)) == cut; }, 15s))
        << Text(GetDlgItem(s.main, kInputPane)).size();
    EXPECT_TRUE(WaitFor([&] { return s.peer.Count("/translate") == 2; }, 15s));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(HotKey, MouseSelectionWithTheModifierHeldIsTranslated) {
    Session s(kSettings + "Mouse_Modifiers=2\r\n");  // Ctrl
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture: run through ctest";
    ASSERT_TRUE(s.Start());

    SourceWindow source;
    ASSERT_TRUE(source.edit);
    ASSERT_TRUE(source.Select(L"Доброе утро", 0, 0));
    ASSERT_TRUE(DragSelect(source.edit, VK_CONTROL, 11));

    const std::wstring expected = L"[English>Russian] Доброе утро";
    auto logShown = [&] { return Text(GetDlgItem(s.main, kOutputPane)).rfind(expected, 0) == 0; };
    EXPECT_TRUE(WaitFor(logShown, 15s))
        << ::testing::PrintToString(Text(GetDlgItem(s.main, kOutputPane)));
    EXPECT_EQ(Text(GetDlgItem(s.main, kInputPane)), L"Доброе утро");
    EXPECT_TRUE(WaitFor([&] { return GetForegroundWindow() == s.main; }));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(HotKey, MissingSelectionLibraryIsReportedOnce) {
    Session s(kSettings);
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture: run through ctest";
    Program& app = s.app;
    fs::remove(app.File("QuillLib.dll"));
    ASSERT_TRUE(s.Start());
    SourceWindow source;
    ASSERT_TRUE(source.edit);
    ASSERT_TRUE(source.Select(L"text", 0, 4));
    PressAlt1();
    HWND box = FindMessageBox(L"Quillon");
    ASSERT_TRUE(box);
    const std::wstring text = MessageBoxText(box);
    EXPECT_EQ(text.rfind(L"Unable to load ", 0), 0u) << text;
    EXPECT_NE(text.find(L"QuillLib.dll"), std::wstring::npos) << text;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([] { return !FindWindowW(L"#32770", L"Quillon"); }));

    ASSERT_TRUE(source.Select(L"text", 0, 4));
    PressAlt1();
    EXPECT_FALSE(WaitFor([] { return FindWindowW(L"#32770", L"Quillon") != nullptr; }, 1s));
    EXPECT_FALSE(IsWindowVisible(app.MainWindow()));
    EXPECT_EQ(app.CloseAll(), 0u);
}

// A program whose selection cannot be read (a list box: no text selection, no copy): no
// translation, and the user's clipboard stays exactly as it was, every format of it.
TEST(HotKey, UnreadableSelectionLeavesTheUsersClipboard) {
    Session s(kSettings);
    ASSERT_NE(s.peer.Port(), 0) << "no reference server fixture: run through ctest";
    ASSERT_TRUE(s.Start());

    const UINT ownFormat = RegisterClipboardFormatW(L"E2E user data");
    const std::string ownBytes("\x01\x02user\0data\xFF", 11);
    auto global = [](const void* bytes, std::size_t size) {
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, size);
        std::memcpy(GlobalLock(g), bytes, size);
        GlobalUnlock(g);
        return g;
    };
    const std::wstring userText = L"the user's own text";
    ASSERT_TRUE(WaitFor([] { return OpenClipboard(nullptr) != FALSE; }));
    EmptyClipboard();
    SetClipboardData(CF_UNICODETEXT,
                     global(userText.c_str(), (userText.size() + 1) * sizeof(wchar_t)));
    SetClipboardData(ownFormat, global(ownBytes.data(), ownBytes.size()));
    CloseClipboard();

    HWND list = CreateWindowW(L"ListBox", L"list", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                              300, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(list);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"an item"));
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    SetForegroundWindow(list);
    SetFocus(list);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == list; }));
    PressAlt1();
    // The library waits about a second for a copy that never comes; keep this thread answering.
    WaitFor([] { return false; }, 2500ms);

    ASSERT_TRUE(WaitFor([] { return OpenClipboard(nullptr) != FALSE; }));
    std::wstring text;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    std::string own;
    if (HANDLE h = GetClipboardData(ownFormat)) {
        own.assign(static_cast<const char*>(GlobalLock(h)), ownBytes.size());
        GlobalUnlock(h);
    }
    CloseClipboard();
    EXPECT_EQ(text, userText);
    EXPECT_EQ(own, ownBytes);
    EXPECT_EQ(s.peer.Count("/translate"), 0);
    DestroyWindow(list);
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

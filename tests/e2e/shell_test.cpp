// The main window's editing commands, Paste availability, keyboard handling and bad input, with
// the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/e2e/main_window_driver.h"

namespace e2e {
namespace {

struct Window {
    Program app;
    HWND main = nullptr, top = nullptr, bottom = nullptr, pairs = nullptr;

    bool Start() {
        WriteFile(app.File("QuillApp.ini"), kQuietSettings);
        main = app.StartAndWaitForWindow(L"showwindow");
        if (!main) return false;
        top = GetDlgItem(main, kInputPane);
        bottom = GetDlgItem(main, kOutputPane);
        pairs = GetDlgItem(main, kPairList);
        return WaitFor([&] { return IsWindowVisible(main) != FALSE; });
    }
    // Both panes with known text, the focus where asked (null: the pair list, no editor).
    bool Prepare(HWND focus) {
        SetPaneText(top, L"alpha beta");
        SetPaneText(bottom, L"gamma delta");
        return FocusByClick(main, focus ? focus : pairs);
    }
};

TEST(Shell, ToolbarCommandsActOnTheRightPane) {
    Window w;
    ASSERT_TRUE(w.Start());
    struct Case {
        const char* what;
        UINT command;
        int focus;  // 0: no editor
        int selected;  // pane whose first word is selected
        const wchar_t* top;
        const wchar_t* bottom;
        const wchar_t* clipboard;
    } cases[] = {
        {"copy from the lower pane", kCmdCopy, kOutputPane, kOutputPane, L"alpha beta",
         L"gamma delta", L"gamma"},
        {"copy without an editor takes the input pane", kCmdCopy, 0, kInputPane, L"alpha beta",
         L"gamma delta", L"alpha"},
        {"cut from the lower pane", kCmdCut, kOutputPane, kOutputPane, L"alpha beta", L" delta",
         L"gamma"},
        {"delete leaves the clipboard", kCmdDelete, kInputPane, kInputPane, L" beta",
         L"gamma delta", L"clip"},
        {"paste into the lower pane", kCmdPaste, kOutputPane, kOutputPane, L"alpha beta",
         L"clip delta", L"clip"},
        {"paste into the input pane", kCmdPaste, kInputPane, kInputPane, L"clip beta",
         L"gamma delta", L"clip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetClipboardText(L"clip"));
        ASSERT_TRUE(w.Prepare(c.focus ? GetDlgItem(w.main, c.focus) : nullptr));
        SendMessageW(GetDlgItem(w.main, c.selected), EM_SETSEL, 0, 5);
        Command(w.main, c.command);
        // A paste is inserted a moment later, by a message the pane posts itself.
        EXPECT_TRUE(WaitFor([&] { return Text(w.top) == c.top && Text(w.bottom) == c.bottom; }))
            << "top " << testing::PrintToString(Text(w.top)) << " bottom "
            << testing::PrintToString(Text(w.bottom));
        EXPECT_EQ(ClipboardText(), c.clipboard);
    }

    // Undo takes back the last change of the focused pane; Clear log empties only the log.
    ASSERT_TRUE(w.Prepare(w.top));
    SendMessageW(w.top, EM_SETSEL, 0, 5);
    Command(w.main, kCmdDelete);
    EXPECT_EQ(Text(w.top), L" beta");
    Command(w.main, kCmdUndo);
    EXPECT_EQ(Text(w.top), L"alpha beta");
    Command(w.main, kCmdClearLog);
    EXPECT_EQ(Text(w.bottom), L"");
    EXPECT_EQ(Text(w.top), L"alpha beta");
    EXPECT_EQ(Text(GetDlgItem(w.main, kCompactEdit)), L"alpha beta");
    Command(w.main, kCmdClearLog);  // on an empty log: nothing happens
    EXPECT_TRUE(Responsive(w.main));
    EXPECT_EQ(w.app.CloseAll(), 0u);
}

TEST(Shell, ContextMenuCommandsActOnThePaneClickedOn) {
    Window w;
    ASSERT_TRUE(w.Start());
    // Arrow presses from the menu's top: Undo, Cut, Copy, Paste, Delete, Select All, Clear log.
    enum { kUndoItem = 1, kCutItem, kCopyItem, kPasteItem, kDeleteItem, kSelectAllItem };
    for (int paneId : {kInputPane, kOutputPane}) {
        HWND pane = GetDlgItem(w.main, paneId);
        HWND other = paneId == kInputPane ? w.bottom : w.top;
        enum Result { kUnchanged, kRest, kClipAndRest };
        struct Case {
            const char* what;
            int item;
            Result pane;      // the pane's first word was selected
            bool wordCopied;  // else the clipboard keeps "clip"
        } cases[] = {
            {"cut", kCutItem, kRest, true},
            {"copy", kCopyItem, kUnchanged, true},
            {"paste", kPasteItem, kClipAndRest, false},
            {"delete", kDeleteItem, kRest, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (paneId == kInputPane ? " in the input pane" : " in the log"));
            ASSERT_TRUE(SetClipboardText(L"clip"));
            // The focus is in the other pane: the menu's pane is the one acted on.
            ASSERT_TRUE(w.Prepare(other));
            const std::wstring before = Text(pane), otherBefore = Text(other);
            const std::wstring word = before.substr(0, 5), rest = before.substr(5);
            SendMessageW(pane, EM_SETSEL, 0, 5);
            ASSERT_TRUE(PickFromContextMenu(w.main, pane, c.item));
            const std::wstring expected =
                c.pane == kUnchanged ? before : c.pane == kRest ? rest : L"clip" + rest;
            EXPECT_TRUE(WaitFor([&] { return Text(pane) == expected; }))
                << testing::PrintToString(Text(pane)) << " expected "
                << testing::PrintToString(expected);
            EXPECT_EQ(ClipboardText(), c.wordCopied ? word : L"clip");
            EXPECT_EQ(Text(other), otherBefore);
        }
        // Select All, then Undo of a delete.
        ASSERT_TRUE(w.Prepare(other));
        ASSERT_TRUE(PickFromContextMenu(w.main, pane, kSelectAllItem));
        const auto length = static_cast<DWORD>(Text(pane).size());
        EXPECT_EQ(Selection(pane).first, 0u);
        EXPECT_GE(Selection(pane).second, length);  // the pane's own end of text may count
        const std::wstring all = Text(pane);
        ASSERT_TRUE(PickFromContextMenu(w.main, pane, kDeleteItem));
        EXPECT_EQ(Text(pane), L"");
        ASSERT_TRUE(PickFromContextMenu(w.main, pane, kUndoItem));
        EXPECT_EQ(Text(pane), all);
    }
    EXPECT_EQ(w.app.CloseAll(), 0u);
}

TEST(Shell, PasteAndEditCommandsFollowTheFocusAndTheClipboard) {
    Window w;
    ASSERT_TRUE(w.Start());
    auto editCommands = [&] {
        return ButtonEnabled(w.main, kCmdCut) && ButtonEnabled(w.main, kCmdDelete) &&
               ButtonEnabled(w.main, kCmdUndo);
    };
    ASSERT_TRUE(SetClipboardText(L"some text"));
    ASSERT_TRUE(FocusByClick(w.main, w.top));
    EXPECT_TRUE(WaitFor([&] { return ButtonEnabled(w.main, kCmdPaste); }));
    EXPECT_TRUE(editCommands());
    // A clipboard without text turns Paste off while the input pane keeps the focus.
    ASSERT_TRUE(SetClipboardText(L""));
    EXPECT_TRUE(WaitFor([&] { return !ButtonEnabled(w.main, kCmdPaste); }));
    ASSERT_TRUE(SetClipboardText(L"again"));
    EXPECT_TRUE(WaitFor([&] { return ButtonEnabled(w.main, kCmdPaste); }));
    // No editor with the focus: neither Paste nor the commands of the focused editor.
    ASSERT_TRUE(FocusByClick(w.main, w.pairs));
    EXPECT_TRUE(WaitFor([&] { return !ButtonEnabled(w.main, kCmdPaste); }));
    EXPECT_FALSE(editCommands());
    EXPECT_TRUE(ButtonEnabled(w.main, kCmdCopy));  // Copy falls back to the input pane
    // The lower pane takes pastes too (Ctrl+V there pastes there).
    ASSERT_TRUE(FocusByClick(w.main, w.bottom));
    EXPECT_TRUE(WaitFor([&] { return ButtonEnabled(w.main, kCmdPaste); }));
    EXPECT_TRUE(editCommands());
    EXPECT_EQ(w.app.CloseAll(), 0u);
}

// A key as the control's thread receives it. Posted rather than synthesised: under Wine,
// synthesised input right after a focus change reaches whichever window the X server thinks
// has the focus, which says nothing about the program.
void PostKey(HWND control, WORD vk, wchar_t typed = 0) {
    PostMessageW(control, WM_KEYDOWN, vk, 1);
    if (typed) PostMessageW(control, WM_CHAR, typed, 1);
    PostMessageW(control, WM_KEYUP, vk, 0xC0000001);
}

TEST(Shell, KeyboardTabOrderAndEscape) {
    Window w;
    ASSERT_TRUE(w.Start());
    // Tab goes input pane, direction bar (enabled controls only), lower pane, and round again.
    std::vector<HWND> order;
    for (int id : {kInputPane, kReverseButton, kPairList, kTranslateButton, kOutputPane})
        if (IsWindowEnabled(GetDlgItem(w.main, id))) order.push_back(GetDlgItem(w.main, id));
    ASSERT_TRUE(FocusByMouse(w.main, w.top));
    for (std::size_t i = 1; i <= order.size(); ++i) {
        PostKey(FocusOf(w.main), VK_TAB);
        HWND expected = order[i % order.size()];
        EXPECT_TRUE(WaitFor([&] { return FocusOf(w.main) == expected; }))
            << "step " << i << ": control " << GetDlgCtrlID(FocusOf(w.main));
    }
    // Tab is not typed into the panes.
    EXPECT_EQ(Text(w.top), L"");

    // Esc in any control hides the window.
    for (HWND control : {w.top, w.bottom, w.pairs}) {
        SCOPED_TRACE(GetDlgCtrlID(control));
        ASSERT_EQ(w.app.SecondStart(L"showwindow"), 0u);
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(w.main) != FALSE; }));
        ASSERT_TRUE(FocusByMouse(w.main, control));
        PostKey(control, VK_ESCAPE, 27);
        EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(w.main); }));
    }
    EXPECT_TRUE(w.app.First().Running());
    EXPECT_EQ(w.app.CloseAll(), 0u);
}

TEST(Shell, RightClickMenuOnlyWithoutModifiersAndAStormOpensOne) {
    Window w;
    ASSERT_TRUE(w.Start());
    DWORD pid = w.app.First().Id();
    // A key that reaches the menu before its loop runs is lost: Esc again until it closes.
    auto closeMenu = [&] {
        for (int i = 0; i < 6; ++i) {
            if (HWND m = OpenMenu(pid)) PostMessageW(m, WM_KEYDOWN, VK_ESCAPE, 1);
            if (WaitFor([&] { return OpenMenu(pid) == nullptr; }, 500ms)) return true;
        }
        return false;
    };
    // The release is what opens the menu.
    auto rightClick = [&](HWND pane, WPARAM held) {
        PostMessageW(pane, WM_RBUTTONUP, held, MAKELPARAM(30, 30));
    };
    for (HWND pane : {w.top, w.bottom}) {
        SCOPED_TRACE(GetDlgCtrlID(pane));
        rightClick(pane, 0);
        EXPECT_TRUE(WaitFor([&] { return OpenMenu(pid) != nullptr; })) << "plain click";
        ASSERT_TRUE(closeMenu());
        for (WPARAM held : {WPARAM{MK_CONTROL}, WPARAM{MK_SHIFT}, WPARAM{MK_LBUTTON}}) {
            rightClick(pane, held);
            EXPECT_FALSE(WaitFor([&] { return OpenMenu(pid) != nullptr; }, 700ms)) << held;
            closeMenu();
        }
    }
    // The keyboard's way: the menu key.
    ASSERT_TRUE(FocusByMouse(w.main, w.top));
    PostKey(w.top, VK_APPS);
    EXPECT_TRUE(WaitFor([&] { return OpenMenu(pid) != nullptr; })) << "menu key";
    ASSERT_TRUE(closeMenu());

    // A storm of right clicks brings up one menu at a time and leaves the program working.
    for (int i = 0; i < 300; ++i) rightClick(i % 2 ? w.top : w.bottom, 0);
    for (int i = 0; i < 20 && WaitFor([&] { return OpenMenu(pid) != nullptr; }, 1s); ++i)
        closeMenu();
    EXPECT_TRUE(Responsive(w.main));
    EXPECT_TRUE(w.app.First().Running());
    EXPECT_EQ(w.app.CloseAll(), 0u);
}

TEST(Shell, UnknownTrayCodesAndAHugePasteChangeNothingElse) {
    Window w;
    ASSERT_TRUE(w.Start());
    DWORD pid = w.app.First().Id();
    PostMessageW(w.main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindowVisible(w.main); }));
    for (LPARAM code : {LPARAM{0}, LPARAM{WM_MOUSEMOVE}, LPARAM{WM_LBUTTONDOWN},
                        LPARAM{WM_MBUTTONUP}, LPARAM{WM_USER}, LPARAM{0x7FFFFFFF}, LPARAM{-1}})
        for (WPARAM id : {WPARAM{2}, WPARAM{0}, WPARAM{77}})
            PostMessageW(w.main, kTrayMessage, id, code);
    EXPECT_TRUE(Responsive(w.main));
    EXPECT_FALSE(IsWindowVisible(w.main));
    EXPECT_EQ(OpenMenu(pid), nullptr);

    // Ten megabytes of text on the clipboard: the input pane takes its 500 units, and the
    // compact editor follows it.
    ASSERT_EQ(w.app.SecondStart(L"showwindow"), 0u);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(w.main) != FALSE; }));
    std::wstring huge;
    huge.reserve(5u << 20);
    while (huge.size() < (5u << 20)) huge += L"The quick brown fox jumps over the lazy dog.\r\n";
    ASSERT_TRUE(SetClipboardText(huge));
    ASSERT_TRUE(FocusByClick(w.main, w.top));
    Command(w.main, kCmdPaste);
    EXPECT_TRUE(WaitFor([&] { return Text(w.top).size() >= 490; }, 20s));
    std::wstring kept = Text(w.top);
    kept.erase(std::remove(kept.begin(), kept.end(), L'\n'), kept.end());  // the pane keeps CR only
    EXPECT_LE(kept.size(), 500u);
    EXPECT_TRUE(WaitFor(
        [&] { return Text(GetDlgItem(w.main, kCompactEdit)) == Text(w.top); }));
    EXPECT_TRUE(Responsive(w.main));
    SetClipboardText(L"");
    EXPECT_EQ(w.app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

// The main window's commands: the actions behind the toolbars, menus and shortcuts, and the
// panes' context menu.
#include "app/main_window/main_window.h"

#include <commctrl.h>
#include <windowsx.h>
#include <richedit.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/main_window/parts.h"
#include "app/main_window/service.h"
#include "app/main_window/translate.h"
#include "app/about_box.h"
#include "app/browser_pane.h"
#include "app/hint_form.h"
#include "app/options_dialog.h"
#include "app/system_locale.h"
#include "core/config/params.h"
#include "core/support/error.h"
#include "core/support/file_io.h"
#include "core/support/scope_exit.h"
#include "core/support/trace.h"
#include "desktop/clipboard.h"
#include "desktop/hook_library.h"
#include "desktop/selection_library.h"
#include "text/rich_edit.h"
#include "win/accessible_name.h"
#include "win/application.h"
#include "win/error_report.h"
#include "win/helpers.h"
#include "win/os_error.h"
#include "win/screen.h"
#include "win/text.h"
#include "win/version_info.h"

namespace quill {

using namespace main_window_parts;

void MainWindow::CreateActions() {
    auto add = [this](UINT id, const wchar_t* caption, const wchar_t* hint, int image,
                      std::function<void()> run, WORD key = 0, BYTE mods = 0) -> Action& {
        Action a;
        a.id = id;
        a.caption = caption;
        a.hint = hint;
        a.image = image;
        a.onExecute = std::move(run);
        a.shortcutKey = key;
        a.shortcutMods = mods;
        return actions_.Add(std::move(a));
    };
    // The standard edit commands act on the focused editor; Copy and Paste fall back to the
    // input pane when no editor has the focus.
    add(ids::kCmdCopy, L"&Copy", L"Copy|Copies the selection and puts it on the Clipboard", 1,
        [this] { SendMessageW(CopyPasteTarget(), WM_COPY, 0, 0); }, 'C', FCONTROL);
    add(ids::kCmdCut, L"Cu&t", L"Cut|Cuts the selection and puts it on the Clipboard", 0,
        [this] {
            if (HWND e = FocusedEditor()) SendMessageW(e, WM_CUT, 0, 0);
        },
        'X', FCONTROL);
    add(ids::kCmdPaste, L"&Paste", L"Paste|Inserts Clipboard contents", 2,
        [this] { SendMessageW(CopyPasteTarget(), WM_PASTE, 0, 0); }, 'V', FCONTROL);
    add(ids::kCmdUndo, L"&Undo", L"Undo|Reverts the last action", 48,
        [this] {
            if (HWND e = FocusedEditor()) SendMessageW(e, EM_UNDO, 0, 0);
        },
        'Z', FCONTROL);
    add(ids::kCmdSelectAll, L"Select &All", L"Select All|Selects the entire document", -1,
        [this] {
            if (HWND e = FocusedEditor()) SendMessageW(e, EM_SETSEL, 0, -1);
        },
        'A', FCONTROL);
    add(ids::kCmdDelete, L"&Delete", L"Clear the text box", 5, [this] {
        if (HWND e = FocusedEditor()) SendMessageW(e, WM_CLEAR, 0, 0);
    });
    add(ids::kCmdClearLog, L"C&lear log", L"Clear translation log", 51,
        [this] { ClearLogExecute(); });
    Action& compact = add(ids::kCmdCompact, L"C&ompact mode", L"Switch into compact mode", 49,
                          [this] { CompactExecute(); });
    compact.autoCheck = true;
    // Options and translation are switched on by their own code.
    add(ids::kCmdOptions, L"Opt&ions...", L"Set program options", 50, [this] { OptionsExecute(); });
    add(ids::kCmdTranslate, L"Translate", L"Translate", -1, nullptr, VK_RETURN, FCONTROL).enabled =
        false;
    add(ids::kCmdHelp, L"&Help", L"Show program help", 52, [this] { OpenHelp(); }, VK_F1);
    Action& onTop = add(ids::kCmdAlwaysOnTop, L"&Always on top",
                        L"Set Quillon window always on top of the other windows", kImageNotOnTop,
                        [this] { AlwaysOnTopExecute(); });
    onTop.autoCheck = true;
    accelerators_ = actions_.BuildAccelerators();
}

void MainWindow::AlwaysOnTopExecute() {
    Action& a = actions_.Get(ids::kCmdAlwaysOnTop);
    a.image = a.checked ? kImageOnTop : kImageNotOnTop;
    RefreshCommands();
    SaveSettings();
}

void MainWindow::OnRestoreTopmost() {
    HWND order = actions_.Get(ids::kCmdAlwaysOnTop).checked ? HWND_TOPMOST : HWND_NOTOPMOST;
    SetWindowPos(hwnd(), order, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

void MainWindow::OpenHelp() {
    // From the program folder: the current directory may be anything.
    std::wstring help = params_.paths.programDir.wstring() + L"QuillApp.chm";
    ShellExecuteW(hwnd(), L"open", help.c_str(), L"", L"", SW_SHOWDEFAULT);
}

void MainWindow::ClipboardChanged() {
    // A hot key's simulated copy and its restore are not the user's clipboard changes.
    if (ClipboardChangesIgnored()) return;
    UpdateEditActions();
}

void MainWindow::UpdateEditActions() {
    // Paste: an editor has the focus and the clipboard holds text. The input pane's focus
    // events and every clipboard change come here, and so do the other editors' (the standard
    // rule for edit commands). Cut, Delete, Undo and Select All need an editor with the focus;
    // Copy always has a target.
    const bool editor = focusedEditor_ != nullptr;
    actions_.Get(ids::kCmdPaste).enabled = editor && ClipboardEx::HasFormat(CF_TEXT);
    for (UINT id : {ids::kCmdCut, ids::kCmdDelete, ids::kCmdUndo, ids::kCmdSelectAll})
        actions_.Get(id).enabled = editor;
    RefreshCommands();
}

void MainWindow::RefreshCommands() {
    for (HWND tb : {commandToolbar_, pinToolbar_, compactToolbar_})
        if (tb) actions_.RefreshToolbar(tb);
    const bool translate = actions_.Get(ids::kCmdTranslate).enabled;
    for (HWND b : {translate_, compactTranslate_})
        if (b && (IsWindowEnabled(b) != FALSE) != translate) EnableWindow(b, translate);
}

void MainWindow::ClearLogExecute() {
    // Only the log: the input, the compact editor and the settings stay as they are.
    outputPane_->SetTextW(false, L"");
}

void MainWindow::UpdateClick() {
    // The server's download page, without comparing versions.
    if (service_) service_->Client().OpenDownloadPage();
}

void MainWindow::AboutClick() {
    if (aboutForm_) {
        aboutForm_->Close(IDCANCEL);  // "&About" again closes the open box
        return;
    }
    aboutForm_ = std::make_unique<AboutBox>();
    ShowDialogOffTop([this] { aboutForm_->ShowModal(hwnd()); }, [this] { aboutForm_.reset(); });
}

void MainWindow::ShowDialogOffTop(const std::function<void()>& show,
                                  const std::function<void()>& release) {
    // The main window must not stay above the dialog; the state comes back when it closes,
    // also when it ends with an error.
    Action& onTop = actions_.Get(ids::kCmdAlwaysOnTop);
    const bool wasOnTop = onTop.checked;
    onTop.checked = false;
    // A save meanwhile (a log-off) keeps the user's switch; a dialog over a dialog keeps the
    // outer one's.
    const std::optional<bool> outerHeld = heldOnTop_;
    if (!heldOnTop_) heldOnTop_ = wasOnTop;
    auto restore = [&] {
        actions_.Get(ids::kCmdAlwaysOnTop).checked = wasOnTop;
        heldOnTop_ = outerHeld;
        PostMessageW(hwnd(), WM_RESTORETOPMOST, 0, 0);
        release();
    };
    try {
        show();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void MainWindow::PopupContextMenu(HWND pane, LPARAM where) {
    // One menu at a time: a storm of clicks must not nest menus.
    if (contextMenuOpen_) return;
    POINT pt{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    if (where == -1) {
        // From the keyboard (menu key, Shift+F10): at the caret of the focused pane.
        pt = POINT{dpi_(4), dpi_(4)};
        if (GetFocus() == pane && pane != hwnd()) {
            GetCaretPos(&pt);
            pt.y += dpi_(16);
        }
        ClientToScreen(pane, &pt);
    } else {
        // Only a plain right click: with a modifier or another button held there is no menu.
        for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN, VK_LBUTTON, VK_MBUTTON,
                        VK_XBUTTON1, VK_XBUTTON2})
            if (GetKeyState(key) < 0) return;
    }
    // The commands act on the pane the menu was opened on.
    if (pane != hwnd()) SetFocus(pane);
    contextMenuOpen_ = true;
    ScopeExit closed([this] { contextMenuOpen_ = false; });
    MenuHandle menu(CreatePopupMenu());
    for (UINT id : std::initializer_list<UINT>{
             ids::kCmdUndo, 0, ids::kCmdCut, ids::kCmdCopy, ids::kCmdPaste, ids::kCmdDelete, 0,
             ids::kCmdSelectAll, 0, ids::kCmdClearLog, ids::kCmdCompact, ids::kCmdAlwaysOnTop, 0})
        actions_.AppendMenuItem(menu.get(), id);
    // The "Languages" submenu is this menu's own copy of the pair list's: a new language list
    // arriving while the menu is open rebuilds the list's menu, never one that is on screen.
    if (translation_) {
        if (HMENU languages = translation_->LanguagesMenu()) {
            HMENU copy = CreatePopupMenu();
            const int count = GetMenuItemCount(languages);
            for (int i = 0; i < count; ++i) {
                wchar_t caption[256] = {};
                GetMenuStringW(languages, static_cast<UINT>(i), caption, 256, MF_BYPOSITION);
                const UINT state = GetMenuState(languages, static_cast<UINT>(i), MF_BYPOSITION);
                const UINT id = GetMenuItemID(languages, i);
                AppendMenuW(copy, MF_STRING, id, caption);
                if (state & MF_CHECKED)
                    CheckMenuRadioItem(copy, static_cast<UINT>(i), static_cast<UINT>(i),
                                       static_cast<UINT>(i), MF_BYPOSITION);
            }
            // Owned by the menu from here on, destroyed with it.
            AppendMenuW(menu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(copy), L"Languages");
        }
    }
    const UINT cmd = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0,
                                    hwnd(), nullptr);
    if (cmd == 0) return;
    if (cmd >= TranslateLink::kLanguageCommandFirst && cmd <= TranslateLink::kLanguageCommandLast) {
        // The entry is found again by its caption: the list may have changed meanwhile.
        wchar_t caption[256] = {};
        GetMenuStringW(menu.get(), cmd, caption, 256, MF_BYCOMMAND);
        if (translation_ && caption[0]) {
            const auto& entries = translation_->Pairs().Entries();
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (AnsiToWide(entries[i].caption) == caption) {
                    translation_->MenuCommand(TranslateLink::kLanguageCommandFirst +
                                              static_cast<UINT>(i));
                    break;
                }
        }
        return;
    }
    if (actions_.Execute(cmd)) RefreshCommands();
}

}  // namespace quill

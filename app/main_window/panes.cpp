// The editors: which has the focus, where copy and paste go, and the input pane mirrored into
// the compact editor.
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

HWND MainWindow::FocusedEditor() const {
    HWND f = GetFocus();
    return f && (f == inputWindow_ || f == outputWindow_ || f == CompactEditor()) ? f : nullptr;
}

HWND MainWindow::CompactEditor() const { return compactPane_ ? compactPane_->hwnd() : nullptr; }

HWND MainWindow::CopyPasteTarget() const {
    HWND f = GetFocus();
    if (f == outputWindow_) return outputWindow_;
    if (f && f == CompactEditor()) return f;
    return inputWindow_;
}

void MainWindow::OnEditorCommand(HWND editor, UINT code) {
    switch (code) {
        case EN_SETFOCUS:
            focusedEditor_ = editor;
            if (editor == inputWindow_ || editor == outputWindow_) {
                activePane_ = editor;
                InvalidateRect(hwnd(), nullptr, FALSE);
            }
            UpdateEditActions();
            break;
        case EN_KILLFOCUS:
            if (focusedEditor_ == editor) focusedEditor_ = nullptr;
            UpdateEditActions();
            break;
        case EN_CHANGE:
            if (editor == inputWindow_ && inputPane_->IsChangeNotification(code)) InputChange();
            if (editor == CompactEditor() && compactPane_->IsChangeNotification(code))
                CompactChange();
            break;
        default:
            break;
    }
}

void MainWindow::InputChange() {
    // The input pane reports changes from its creation on, before the compact editor exists.
    if (syncingPanes_ || !CompactEditor()) return;
    MirrorText(*inputPane_, *compactPane_);
}

void MainWindow::MirrorText(LangRichEdit& from, LangRichEdit& to) {
    syncingPanes_ = true;
    ScopeExit done([this]() noexcept { syncingPanes_ = false; });
    to.SetTextW(false, from.GetTextW(false));
}

void MainWindow::FocusDefaultControl() {
    // Back to the control that had the focus, else the input of the current layout.
    HWND target = lastFocus_;
    if (!target || !IsChild(hwnd(), target) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target))
        target = compactLayout_ ? CompactEditor() : inputWindow_;
    SetFocus(target);
}

}  // namespace quill

// Compact mode: the one-line editor with its own bar in place of the two panes.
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

void MainWindow::PlaceCompactBar() {
    const Dpi d = dpi_;
    const int barWidth = d(kCompactWidth);
    compactReverseBox_.fixed = RECT{d(4), d(2), d(kButtonSize), d(kButtonSize)};
    const int labelWidth =
        TextWidth(compactLabel_, static_cast<HFONT>(uiFont_.get()), L"Direction:") + d(2);
    compactLabelBox_.fixed = RECT{d(30), d(2), labelWidth, d(kButtonSize)};
    compactToolbarBox_.fixed = RECT{barWidth - d(kCompactToolbarWidth), 0, d(kCompactToolbarWidth),
                              d(kCompactBarHeight)};
    const int translateLeft = barWidth - d(kCompactToolbarWidth) - d(4) - d(kCompactTranslateWidth);
    compactTranslateBox_.fixed =
        RECT{translateLeft, d(2), d(kCompactTranslateWidth), d(kButtonSize)};
    if (compactLayout_) {
        // Right of the label; narrower than at home only when the bar has no room for it.
        const int left = compactLabelBox_.fixed.left + labelWidth + d(5);
        const int width = std::min<int>(comboHome_.right, translateLeft - d(4) - left);
        const int top = d(2) + (d(kButtonSize) - ComboHeight()) / 2;
        pairsBox_.fixed = RECT{left, top, std::max(width, d(40)), comboHome_.bottom};
    }
}

int MainWindow::ComboHeight() const {
    // The closed list's height follows its font.
    RECT r{};
    GetWindowRect(pairs_, &r);
    return r.bottom > r.top ? r.bottom - r.top : dpi_(21);
}

void MainWindow::SetCompactLayout(bool compact) {
    if (compact == compactLayout_) return;
    compactLayout_ = compact;
    clientArea_.visible = !compact;
    compactPanel_.visible = compact;
    // The pair list moves between the two bars and takes its Tab place after their label.
    auto& from = compact ? splitter_.children : compactBar_.children;
    from.erase(std::remove(from.begin(), from.end(), &pairsBox_), from.end());
    (compact ? compactBar_ : splitter_).Add(pairsBox_);
    if (compact) comboHome_ = pairsBox_.fixed;
    ScaleLayout(dpi_.dpi);
    if (!compact) pairsBox_.fixed = comboHome_;
    SetWindowPos(pairs_, compact ? compactLabel_ : directionLabel_, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::CopyInputFormatToCompact() {
    if (!CompactEditor()) return;
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    SendMessageW(inputWindow_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    cf.dwMask &= CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE |
                 CFM_STRIKEOUT | CFM_CHARSET;
    // A change of format is no change of text.
    QuietRichEditScope quiet(*compactPane_);
    SendMessageW(compactPane_->hwnd(), EM_SETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(&cf));
}

void MainWindow::CompactChange() {
    if (!inputPane_ || !inputWindow_) return;
    // The compact editor takes the input pane's format whichever side changed.
    CopyInputFormatToCompact();
    if (syncingPanes_) return;
    MirrorText(*compactPane_, *inputPane_);
}

void MainWindow::CompactExecute() {
    const bool compact = actions_.Get(ids::kCmdCompact).checked;
    Action& action = actions_.Get(ids::kCmdCompact);
    // The Clear log button and menu item are not offered in compact mode.
    actions_.Get(ids::kCmdClearLog).visible = !compact;
    const bool visible = IsWindowVisible(hwnd()) != FALSE;
    if (compact) {
        action.hint = L"Switch to full mode";
        action.caption = L"Full mode";
        RECT wr;
        GetWindowRect(hwnd(), &wr);
        fullWidth_ = wr.right - wr.left;
        fullHeight_ = wr.bottom - wr.top;
        compactConstraints_ = false;
        SetCompactLayout(true);
        // A sizing frame: compact mode can be made taller or lower (never narrower or wider).
        SetWindowLongW(hwnd(), GWL_STYLE, GetWindowLongW(hwnd(), GWL_STYLE) | WS_THICKFRAME);
        SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        // The client area becomes exactly the compact panel's size.
        RECT cr;
        GetWindowRect(hwnd(), &wr);
        GetClientRect(hwnd(), &cr);
        const int width = (wr.right - wr.left) + dpi_(kCompactWidth) - cr.right;
        const int height = (wr.bottom - wr.top) + dpi_(compactHeight_) - cr.bottom;
        // The controls are in place before the window takes its new size.
        Arrange(root_, RECT{0, 0, dpi_(kCompactWidth), dpi_(compactHeight_)});
        SetWindowPos(hwnd(), nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        compactConstraints_ = true;
        KeepOnScreen(hwnd());
        if (visible) SetFocus(CompactEditor());
    } else {
        action.hint = L"Switch to compact mode";
        action.caption = L"Compact mode";
        compactConstraints_ = false;
        SetCompactLayout(false);
        SetWindowLongW(hwnd(), GWL_STYLE, GetWindowLongW(hwnd(), GWL_STYLE) & ~WS_THICKFRAME);
        SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        RECT wr, cr;
        GetWindowRect(hwnd(), &wr);
        GetClientRect(hwnd(), &cr);
        Arrange(root_, RECT{0, 0, fullWidth_ - (wr.right - wr.left) + cr.right,
                            fullHeight_ - (wr.bottom - wr.top) + cr.bottom});
        SetWindowPos(hwnd(), nullptr, 0, 0, fullWidth_, fullHeight_,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        KeepOnScreen(hwnd());
        if (visible) SetFocus(inputWindow_);
    }
    Relayout();
    RefreshCommands();
}

int MainWindow::CompactOuterWidth() const {
    RECT wr, cr;
    GetWindowRect(hwnd(), &wr);
    GetClientRect(hwnd(), &cr);
    return (wr.right - wr.left) - cr.right + dpi_(kCompactWidth);
}

}  // namespace quill

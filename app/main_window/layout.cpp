// The main window's controls and their layout: fonts, toolbars, panes and banners placed by
// alignment, scaled to the window's DPI; the frames round the panes.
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

void MainWindow::CreateFonts() {
    const LOGFONTW lf = MessageFontAt(dpi_.dpi);
    GdiHandle font(CreateFontIndirectW(&lf));
    if (!font) throw OsError::Last("CreateFontIndirect");
    // Every control that shows the old font (the indicator's label too) gets the new one
    // before the old one is deleted.
    HFONT old = static_cast<HFONT>(uiFont_.get());
    if (old) {
        FontChange change{old, static_cast<HFONT>(font.get())};
        EnumChildWindows(hwnd(), &ChangeFont, reinterpret_cast<LPARAM>(&change));
    }
    uiFont_ = std::move(font);
    // Rich edits measure their fonts at the system's DPI; a monitor of another DPI zooms them.
    const int system = DpiOf(nullptr);
    for (const auto* editor : {inputPane_.get(), outputPane_.get(), compactPane_.get()})
        if (editor && editor->hwnd())
            SendMessageW(editor->hwnd(), EM_SETZOOM, dpi_.dpi == system ? 0 : dpi_.dpi,
                         dpi_.dpi == system ? 0 : system);
}

void MainWindow::CreateToolbars() {
    // The 32-px pictures from one and a half times the design DPI on, the 16-px ones below.
    const int size = dpi_.dpi >= 144 ? 32 : 16;
    ImageListHandle images(ImageList_Create(size, size, ILC_COLOR32, kToolbarImages, 0));
    GdiHandle strip(LoadImageW(GetModuleHandleW(nullptr), size == 32 ? L"TOOLBAR32" : L"TOOLBAR",
                               IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (strip) ImageList_Add(images.get(), static_cast<HBITMAP>(strip.get()), nullptr);
    // A toolbar takes its button size once: new pictures mean new toolbars.
    for (HWND* tb : {&commandToolbar_, &pinToolbar_, &compactToolbar_})
        if (*tb) {
            DestroyWindow(*tb);
            *tb = nullptr;
        }
    images_ = std::move(images);

    const DWORD tbStyle = TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE |
                          CCS_NOPARENTALIGN | TBSTYLE_TRANSPARENT;
    commandToolbar_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), ids::kCommandToolbar);
    pinToolbar_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), ids::kPinToolbar);
    compactToolbar_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), ids::kCompactToolbar);
    for (HWND tb : {commandToolbar_, pinToolbar_, compactToolbar_}) {
        SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELPARAM(size, size));
        SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_.get()));
    }
    actions_.FillToolbar(
        commandToolbar_,
        {0, ids::kCmdCopy, ids::kCmdPaste, ids::kCmdCut, ids::kCmdDelete, 0, ids::kCmdUndo, 0,
         ids::kCmdClearLog, 0, ids::kCmdCompact, 0, ids::kCmdOptions, 0, ids::kCmdHelp, 0});
    actions_.FillToolbar(pinToolbar_, {ids::kCmdAlwaysOnTop});
    actions_.FillToolbar(compactToolbar_, {ids::kCmdCompact, ids::kCmdAlwaysOnTop});
    for (HWND tb : {commandToolbar_, pinToolbar_, compactToolbar_})
        SendMessageW(tb, TB_SETBUTTONSIZE, 0, MAKELPARAM(size + 7, size + 6));
    commandToolbarBox_.control = commandToolbar_;
    pinToolbarBox_.control = pinToolbar_;
    compactToolbarBox_.control = compactToolbar_;
    RefreshCommands();
}

void MainWindow::CreateControls() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    // Creation order is the Tab order: input pane, direction bar, lower pane; then the
    // compact editor and its bar.
    const DWORD editStyle = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP;
    inputPane_ = std::make_unique<LangRichEdit>();
    inputPane_->Create(hwnd(), ids::kInputPane, WS_VISIBLE | editStyle);
    inputWindow_ = inputPane_->hwnd();
    reverse_ = CreateChild(L"BUTTON", L"\u21C5", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, hwnd(),
                           ids::kReverseButton);
    directionLabel_ = CreateChild(L"STATIC", L"Direction:", SS_LEFT | SS_CENTERIMAGE, hwnd(),
                                  ids::kDirectionLabel);
    // Unsorted: the pair model gives the (sorted) order, so list and model indexes agree.
    pairs_ = CreateChild(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, hwnd(),
                         ids::kPairList);
    translate_ = CreateChild(L"BUTTON", L"Translate", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                             hwnd(), ids::kTranslateButton);
    outputPane_ = std::make_unique<LangRichEdit>();
    outputPane_->Create(hwnd(), ids::kOutputPane, WS_VISIBLE | editStyle);
    outputWindow_ = outputPane_->hwnd();
    // The compact-mode input: shown by compact mode, borderless, Tahoma of height -12.
    compactPane_ = std::make_unique<LangRichEdit>();
    compactPane_->Create(hwnd(), ids::kCompactEdit, ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL |
                        WS_TABSTOP, 0, L"Tahoma", 9);
    for (HWND e : {inputWindow_, outputWindow_, compactPane_->hwnd()})
        SendMessageW(e, EM_SETEVENTMASK, 0, ENM_CHANGE);
    compactReverse_ = CreateChild(L"BUTTON", L"\u21C5", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                                  hwnd(), ids::kCompactReverse);
    compactLabel_ = CreateChild(L"STATIC", L"Direction:", SS_LEFT | SS_CENTERIMAGE, hwnd(),
                                ids::kCompactLabel);
    compactTranslate_ = CreateChild(L"BUTTON", L"Translate",
                                    BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, hwnd(),
                                    ids::kCompactTranslate);
    for (HWND c : {compactReverse_, compactLabel_, compactTranslate_}) ShowWindow(c, SW_HIDE);

    CreateFonts();
    for (HWND c : {reverse_, directionLabel_, pairs_, translate_, compactReverse_, compactLabel_,
                   compactTranslate_})
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(uiFont_.get()), FALSE);
    CreateToolbars();

    trace::Mark("panes");
    adPane_ = std::make_unique<BrowserPane>();
    adPane_->Create(hwnd(), 0, 0, dpi_(kBannerWidth), dpi_(kBannerHeight));
    logoPane_ = std::make_unique<BrowserPane>();
    logoPane_->Create(hwnd(), 0, 0, dpi_(kBannerWidth), dpi_(kBannerHeight));
    trace::Mark("browser panes");
    activePane_ = inputWindow_;
    translation_ = std::make_unique<TranslateLink>(*this);
    DescribeControls();
}

void MainWindow::BuildLayout() {
    // The advertisement page above the panes, the logo page below them.
    adBox_.align = logoBox_.align = Align::Left;
    adBox_.control = adPane_->hwnd();
    logoBox_.control = logoPane_->hwnd();
    adStrip_.Add(adBox_);
    logoStrip_.Add(logoBox_);

    clientArea_.align = Align::Client;
    toolbarPanel_.align = Align::Top;
    pinToolbarBox_.align = Align::Right;
    commandToolbarBox_.align = Align::Client;
    toolbarPanel_.Add(pinToolbarBox_).Add(commandToolbarBox_);

    inputPanel_.align = Align::Top;
    inputBox_.align = Align::Client;
    inputBox_.control = inputWindow_;
    inputPanel_.Add(inputBox_);

    splitter_.align = Align::Top;
    reverseBox_.control = reverse_;
    labelBox_.control = directionLabel_;
    pairsBox_.control = pairs_;
    translateBox_.control = translate_;
    splitter_.Add(reverseBox_).Add(labelBox_).Add(pairsBox_).Add(translateBox_);

    outputPanel_.align = Align::Client;
    outputBox_.align = Align::Client;
    outputBox_.control = outputWindow_;
    outputPanel_.Add(outputBox_);
    clientArea_.Add(toolbarPanel_).Add(inputPanel_).Add(splitter_).Add(outputPanel_);

    // The compact panel: its editor above the bar that receives the pair list.
    compactPanel_.align = Align::Client;
    compactPanel_.visible = false;
    compactBar_.align = Align::Bottom;
    compactEditBox_.align = Align::Client;
    compactEditBox_.control = compactPane_->hwnd();
    // Hidden, the editor keeps this size until compact mode first places it: a rich edit of no
    // width wraps after every character and takes many times as long to set a text.
    compactEditBox_.rect = RECT{0, 0, dpi_(kCompactWidth), dpi_(kCompactWidth)};
    compactReverseBox_.control = compactReverse_;
    compactLabelBox_.control = compactLabel_;
    compactTranslateBox_.control = compactTranslate_;
    compactBar_.Add(compactReverseBox_).Add(compactLabelBox_).Add(compactTranslateBox_)
        .Add(compactToolbarBox_);
    compactPanel_.Add(compactBar_).Add(compactEditBox_);

    root_.Add(adStrip_).Add(logoStrip_).Add(clientArea_).Add(compactPanel_);
    ScaleLayout(0);
    Relayout();
}

void MainWindow::ScaleLayout(int oldDpi) {
    const Dpi d = dpi_;
    auto rect = [&d](int l, int t, int r, int b) { return RECT{d(l), d(t), d(r), d(b)}; };
    // The page strips: at the top and bottom in full mode, out of view in compact mode.
    for (LayoutBox* strip : {&adStrip_, &logoStrip_}) {
        strip->size = d(kBannerStrip);
        strip->inset = rect(1, 1, 0, 1);
        strip->align = compactLayout_ ? Align::None : (strip == &adStrip_ ? Align::Top
                                                                          : Align::Bottom);
        strip->fixed = RECT{d(kParkedLeft), strip == &adStrip_ ? 0 : d(kBannerStrip),
                            d(kBannerWidth + 1), d(kBannerStrip)};
    }
    adBox_.size = logoBox_.size = d(kBannerWidth);

    clientArea_.inset = rect(kClientInset, kClientInset, kClientInset, kClientInset);
    toolbarPanel_.size = d(kToolbarPanelHeight);
    toolbarPanel_.inset = rect(2, 2, 2, 0);
    pinToolbarBox_.size = d(kPinToolbarWidth);
    inputPanel_.size = oldDpi ? MulDiv(inputPanel_.size, d.dpi, oldDpi) : d(kTopPanelHeight);
    inputPanel_.minSize = d(kPaneMinHeight);
    inputPanel_.inset = rect(4, 2, 4, 2);
    splitter_.size = d(kSplitterHeight);
    reverseBox_.fixed = rect(4, 4, kButtonSize, kButtonSize);
    // The labels are as wide as their text in the font of the day.
    HFONT font = static_cast<HFONT>(uiFont_.get());
    const int labelWidth = TextWidth(directionLabel_, font, L"Direction:") + d(2);
    labelBox_.fixed = RECT{d(32), d(4), labelWidth, d(kButtonSize)};
    const int innerWidth = d(kClientWidth) - 2 * d(kClientInset);
    // Centred on the buttons beside it (5 at the design size); a drop-down list's height
    // includes its list.
    const RECT home{std::max(d(kComboLeft), d(32) + labelWidth + d(5)),
                    d(4) + (d(kButtonSize) - ComboHeight()) / 2, d(kComboWidth), d(300)};
    if (compactLayout_)
        comboHome_ = home;
    else
        pairsBox_.fixed = home;
    translateBox_.fixed = RECT{innerWidth - d(4) - d(kTranslateWidth), d(4), d(kTranslateWidth),
                               d(kButtonSize)};
    outputPanel_.minSize = d(kPaneMinHeight);
    outputPanel_.inset = rect(4, 2, 4, 4);

    compactBar_.size = d(kCompactBarHeight);
    PlaceCompactBar();
}

void MainWindow::Relayout() {
    RECT rc;
    GetClientRect(hwnd(), &rc);
    Arrange(root_, rc);
    PlaceIndicator();
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void MainWindow::PlaceIndicator() {
    if (!service_) return;
    // Over the upper edge of the lower pane; out of view in compact mode.
    service_->PlaceIndicator(compactLayout_ ? dpi_(kParkedLeft)
                                            : clientArea_.rect.top + inputPanel_.Height() +
                                                  toolbarPanel_.size - dpi_(10));
}

void MainWindow::OnGetMinMaxInfo(MINMAXINFO& info) const {
    if (!compactConstraints_) return;
    // The width is frozen; the height cannot go below the minimum.
    const int width = CompactOuterWidth();
    info.ptMinTrackSize.x = info.ptMaxTrackSize.x = width;
    info.ptMinTrackSize.y = dpi_(kCompactMinHeight);
}

void MainWindow::OnDpiChanged(int dpi, const RECT& suggested) {
    if (dpi <= 0 || dpi == dpi_.dpi) {
        SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top,
                     suggested.right - suggested.left, suggested.bottom - suggested.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    const int oldDpi = dpi_.dpi;
    dpi_ = Dpi{dpi};
    CreateFonts();
    CreateToolbars();
    ScaleLayout(oldDpi);
    // The full size comes back at the new scale.
    fullWidth_ = MulDiv(fullWidth_, dpi, oldDpi);
    fullHeight_ = MulDiv(fullHeight_, dpi, oldDpi);
    SetWindowPos(hwnd(), nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    Relayout();
}

void MainWindow::OnSize() {
    if (IsIconic(hwnd())) return;
    RECT rc;
    GetClientRect(hwnd(), &rc);
    if (compactConstraints_ && rc.bottom != dpi_(compactHeight_)) {
        // Kept in design units; a size that is already the saved one changes nothing, so
        // switching back and forth never drifts.
        compactHeight_ = std::clamp(dpi_.Unscale(rc.bottom), kCompactBarHeight, kCompactMaxHeight);
    }
    if (paneRatio_ != 0.0f && !compactLayout_) {
        // The top pane keeps its share of the room the two panes have.
        int available = rc.bottom - adStrip_.size - logoStrip_.size - clientArea_.inset.top -
                        clientArea_.inset.bottom - toolbarPanel_.size - splitter_.size;
        inputPanel_.size = RoundHalfEven(static_cast<double>(paneRatio_) * available);
    }
    Relayout();
}

LRESULT MainWindow::OnNcHitTest(WPARAM wp, LPARAM lp) {
    LRESULT hit = DefaultProc(WM_NCHITTEST, wp, lp);
    // Dragging an edge moves the window; compact mode keeps its top and bottom edges.
    bool compact = actions_.Get(ids::kCmdCompact).checked;
    switch (hit) {
        case HTLEFT: case HTRIGHT: case HTTOPLEFT: case HTTOPRIGHT:
        case HTBOTTOMLEFT: case HTBOTTOMRIGHT:
            return HTCAPTION;
        case HTTOP: case HTBOTTOM:
            return compact ? hit : HTCAPTION;
        default:
            return hit;
    }
}

void MainWindow::PaintFrames(HDC dc) {
    if (compactLayout_) return;  // the compact panel has no bevel and no frames
    RECT area = clientArea_.rect;
    DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
    // Two-pixel frames round the panes; the active one in the highlight colour.
    const int pen = dpi_(kFramePen);
    auto frame = [dc, pen](const RECT& r, COLORREF color) {
        GdiHandle brush(CreateSolidBrush(color));
        RECT o{r.left - pen, r.top - pen, r.right + pen, r.bottom + pen};
        for (int i = 0; i < pen; ++i) {
            FrameRect(dc, &o, static_cast<HBRUSH>(brush.get()));
            InflateRect(&o, -1, -1);
        }
    };
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    frame(inputBox_.rect, activePane_ == inputWindow_ ? kFocusColor : face);
    frame(outputBox_.rect, activePane_ == outputWindow_ ? kFocusColor : face);
}

void MainWindow::DescribeControls() {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd(), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    struct Described {
        HWND control;
        const wchar_t* name;  // what a screen reader says
        const wchar_t* tip;   // what the pointer shows
    };
    const Described controls[] = {
        {inputWindow_, L"Text to translate", L"Type your text for translation here."},
        {outputWindow_, L"Translation", L"The translated text is here."},
        {CompactEditor(), L"Text to translate", L"Type your text for translation here."},
        {reverse_, L"Reverse direction", L"Translate in the opposite direction"},
        {compactReverse_, L"Reverse direction", L"Translate in the opposite direction"},
        {pairs_, L"Direction", L"Languages to translate from and to"},
        {translate_, L"Translate", L"Translate the text (Ctrl+Enter)"},
        {compactTranslate_, L"Translate", L"Translate the text (Ctrl+Enter)"},
    };
    for (const Described& c : controls) {
        if (!c.control) continue;
        SetAccessibleName(c.control, c.name);
        if (!tooltip_) continue;
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = hwnd();
        ti.uId = reinterpret_cast<UINT_PTR>(c.control);
        ti.lpszText = const_cast<wchar_t*>(c.tip);
        SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

}  // namespace quill

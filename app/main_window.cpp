#include "app/main_window.h"

#include <commctrl.h>
#include <windowsx.h>
#include <richedit.h>

#include <cmath>

#include "app/about_box.h"
#include "app/browser_pane.h"
#include "app/main_window_service.h"
#include "app/main_window_translate.h"
#include "app/support/error_report.h"
#include "app/support/helpers.h"
#include "app/support/os_error.h"
#include "app/support/text.h"
#include "app/support/version_info.h"
#include "app/system_locale.h"
#include "core/config/params.h"
#include "desktop/clipboard.h"
#include "desktop/hook_library.h"
#include "desktop/selection_library.h"
#include "text/rich_edit.h"

namespace quill {

void handle_traits::ImageList::close(Type h) noexcept { ImageList_Destroy(h); }

namespace {

// Design sizes (pixels at 96 DPI).
constexpr int kClientWidth = 554;
constexpr int kClientHeight = 427;  // the panes; the two page strips come on top of it
constexpr int kBannerWidth = 468, kBannerHeight = 60;
constexpr int kBannerStrip = kBannerHeight + 2;
constexpr int kToolbarPanelHeight = 28;
constexpr int kTopPanelHeight = 160;
constexpr int kSplitterHeight = 31;
constexpr int kPaneMinHeight = 30;
constexpr int kMaxInputLength = 500;
constexpr COLORREF kFocusColor = RGB(58, 128, 243);
constexpr int kToolbarImages = 53;
constexpr UINT kTrayIconId = 2;
constexpr int kImageOnTop = 47, kImageNotOnTop = 46;

constexpr wchar_t kServerListEmpty[] =
    L"Server list empty. Download latest version of program and and install.";

// Rounds halves to the even neighbour, as the pane-ratio rule asks.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

HWND CreateChild(const wchar_t* cls, const wchar_t* text, DWORD style, HWND parent, int id,
                 DWORD exStyle = 0) {
    HWND h = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    if (!h) throw OsError::Last("CreateWindowEx");
    return h;
}

void SetPaneFont(HWND edit, HFONT font) {
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The rich edit's own default format is bold "System" under some systems: set it outright.
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_CHARSET | CFM_COLOR;
    cf.dwEffects = CFE_AUTOCOLOR;
    cf.yHeight = 10 * 20;
    cf.bCharSet = DEFAULT_CHARSET;
    lstrcpynW(cf.szFaceName, L"Tahoma", LF_FACESIZE);
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
}

bool IsChildOf(HWND child, HWND parent) { return child && (child == parent || IsChild(parent, child)); }

}  // namespace

MainWindow::MainWindow(Params& params, HookLibrary& hooks, std::wstring firstArgument)
    : params_(params), hooks_(hooks), firstArgument_(std::move(firstArgument)) {}

MainWindow::~MainWindow() { Shutdown(); }

void MainWindow::Create() {
    // Step 1: state as at creation.
    shown_ = false;
    currentPair_ = -1;
    pairKind_ = 0;

    RegisterClass(kMainWindowClass, 0, LoadIconW(GetModuleHandleW(nullptr), L"MAINICON"));
    RECT r{0, 0, kClientWidth, kClientHeight + 2 * kBannerStrip};
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    Window::Create(exStyle, kMainWindowClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                   r.right - r.left, r.bottom - r.top);
    CreateActions();
    CreateControls();
    BuildLayout();

    // Step 2: the settings, applied to the window and the shared hot-key record.
    LoadSettings(params_.paths.settingsFile, params_.settings, hooks_.Params().hotKeys);
    ApplyLoadedSettings();

    // Step 3: the product name is the caption, the title and what a second start looks for.
    caption_ = ReadVersionInfo().productName;
    SetWindowTextW(hwnd(), caption_.c_str());

    // Steps 4 on: errors are reported through the application's handler and end the sequence
    // at the failing step; the program goes on with the window as far as it got.
    HWND self = hwnd();
    SetApplicationExceptionHandler(MakeApplicationExceptionHandler([self] { return self; }));
    try {
        RunStartupSteps();
    } catch (...) {
        HandleCurrentException();
    }
}

void MainWindow::RunStartupSteps() {
    // Step 5: the request queue with its loader.
    service_ = std::make_unique<ServiceLink>(*this);
    PlaceIndicator();

    // Step 6.
    mTop_->SetMaxLength(kMaxInputLength);

    // Step 7: without a server the program cannot do anything.
    ReadServerList(params_.paths.serversFile, params_.servers, params_.settings.serverIndex,
                   SystemCaseFold);
    if (params_.servers.empty()) {
        MessageBoxW(hwnd(), kServerListEmpty, caption_.c_str(), MB_OK | MB_ICONERROR);
        ExitProcess(1);
    }
    // Steps 8 and 10.
    ReadResourceList(params_.paths.resourcesFile, params_.localResources, SystemDateFormat());
    ReadLanguageList(params_.paths.languagesFile, params_.languagePairs);

    // Step 9.
    translation_->LoadTranslitTable();

    // Step 11.
    AddTrayIcon();

    // Step 12: proportional resizing only when the session starts in full mode.
    if (!actions_.Get(cmCompact).checked) {
        int available = clientArea_.Height() - kToolbarPanelHeight - kSplitterHeight;
        paneRatio_ = available > 0 ? static_cast<float>(static_cast<double>(topPanel_.Height()) /
                                                        available)
                                   : 0.0f;
    }

    // Step 13: where the hook library posts its notifications.
    hooks_.Params().mainWindow = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(hwnd()));

    // Step 14.
    translation_->BuildPairList();

    // Step 15: the first check runs once messages are processed.
    service_->EnableDetector();

    // Step 16: Paste follows the clipboard.
    ClipboardEx& clipboard = SharedClipboard();
    clipboard.onChange = [this] { ClipboardChanged(); };
    clipboard.StartViewing();
    ClipboardChanged();

    // Step 17: the local pages.
    std::wstring dir = params_.paths.programDir.wstring();
    adPane_->Navigate(dir + L"ad.html");
    logoPane_->Navigate(dir + L"logo.html");

    // Step 18.
    hooks_.StartMouse();
    hooks_.StartKeyboard();
    hooksStarted_ = true;

    // Step 19.
    if (firstArgument_ == L"showwindow") ShowMainWindow(true);

    // Step 20: the button's picture for the current state, and every setting saved.
    AlwaysOnTopExecute();
}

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
    add(cmEditCopy, L"&Copy", L"Copy|Copies the selection and puts it on the Clipboard", 1,
        [this] { SendMessageW(CopyPasteTarget(), WM_COPY, 0, 0); }, 'C', FCONTROL);
    add(cmEditCut, L"Cu&t", L"Cut|Cuts the selection and puts it on the Clipboard", 0,
        [this] {
            if (HWND e = FocusedEditor()) SendMessageW(e, WM_CUT, 0, 0);
        },
        'X', FCONTROL);
    add(cmEditPaste, L"&Paste", L"Paste|Inserts Clipboard contents", 2,
        [this] { SendMessageW(CopyPasteTarget(), WM_PASTE, 0, 0); }, 'V', FCONTROL);
    add(cmEditUndo, L"&Undo", L"Undo|Reverts the last action", 48,
        [this] {
            if (HWND e = FocusedEditor()) SendMessageW(e, EM_UNDO, 0, 0);
        },
        'Z', FCONTROL);
    add(cmEditSelectAll, L"Select &All", L"Select All|Selects the entire document", -1,
        [this] {
            if (HWND e = FocusedEditor()) SendMessageW(e, EM_SETSEL, 0, -1);
        },
        'A', FCONTROL);
    add(cmEditDelete, L"&Delete", L"Clear the text box", 5, [this] {
        if (HWND e = FocusedEditor()) SendMessageW(e, WM_CLEAR, 0, 0);
    });
    add(cmClearLog, L"C&lear log", L"Clear translation log", 51,
        [this] { SetWindowTextW(bottom_, L""); });
    // Compact mode, options and translation are switched on by their own code as it lands.
    Action& compact = add(cmCompact, L"C&ompact mode", L"Switch into compact mode", 49, nullptr);
    compact.autoCheck = true;
    compact.enabled = false;
    add(cmOptions, L"Opt&ions...", L"Set program options", 50, nullptr).enabled = false;
    add(cmTranslate, L"Translate", L"Translate", -1, nullptr, VK_RETURN, FCONTROL).enabled = false;
    add(cmHelp, L"&Help", L"Show program help", 52, [this] { OpenHelp(); }, VK_F1);
    Action& onTop = add(cmAlwaysOnTop, L"&Always on top",
                        L"Set Quillon window always on top of the other windows", kImageNotOnTop,
                        [this] { AlwaysOnTopExecute(); });
    onTop.autoCheck = true;
    accelerators_ = actions_.BuildAccelerators();
}

void MainWindow::CreateControls() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    uiFont_.reset(CreateFontIndirectW(&ncm.lfMessageFont));
    LOGFONTW lf{};
    lf.lfHeight = -13;
    lf.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(lf.lfFaceName, L"Tahoma", LF_FACESIZE);
    paneFont_.reset(CreateFontIndirectW(&lf));
    auto uiFont = reinterpret_cast<WPARAM>(uiFont_.get());

    // The toolbar strip: 32-bit images with alpha, drawn by our art script.
    images_.reset(ImageList_Create(16, 16, ILC_COLOR32, kToolbarImages, 0));
    if (HBITMAP strip = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), L"TOOLBAR",
                                                         IMAGE_BITMAP, 0, 0,
                                                         LR_CREATEDIBSECTION))) {
        ImageList_Add(images_.get(), strip, nullptr);
        DeleteObject(strip);
    }

    const DWORD tbStyle = TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE |
                          CCS_NOPARENTALIGN | TBSTYLE_TRANSPARENT;
    toolbar1_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), idToolbar1);
    toolbar2_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), idToolbar2);
    for (HWND tb : {toolbar1_, toolbar2_}) {
        SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_.get()));
        SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELPARAM(16, 16));
    }
    actions_.FillToolbar(toolbar1_, {0, cmEditCopy, cmEditPaste, cmEditCut, cmEditDelete, 0,
                                     cmEditUndo, 0, cmClearLog, 0, cmCompact, 0, cmOptions, 0,
                                     cmHelp, 0});
    actions_.FillToolbar(toolbar2_, {cmAlwaysOnTop});

    const DWORD editStyle = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP;
    mTop_ = std::make_unique<LangRichEdit>();
    mTop_->Create(hwnd(), idTop, WS_VISIBLE | editStyle);
    mBottom_ = std::make_unique<LangRichEdit>();
    mBottom_->Create(hwnd(), idBottom, WS_VISIBLE | editStyle);
    top_ = mTop_->hwnd();
    bottom_ = mBottom_->hwnd();
    for (HWND e : {top_, bottom_}) {
        SetPaneFont(e, static_cast<HFONT>(paneFont_.get()));
        SendMessageW(e, EM_SETEVENTMASK, 0, ENM_CHANGE);
    }
    // The compact-mode input: shown by compact mode, borderless, Tahoma of height -12.
    txtCompact_ = std::make_unique<LangRichEdit>();
    txtCompact_->Create(hwnd(), idCompactEdit, ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL |
                        WS_TABSTOP, 0, L"Tahoma", 9);
    SendMessageW(txtCompact_->hwnd(), EM_SETEVENTMASK, 0, ENM_CHANGE);

    reverse_ = CreateChild(L"BUTTON", L"\u21C5", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, hwnd(),
                           idReverse);
    directionLabel_ = CreateChild(L"STATIC", L"Direction:", SS_LEFT | SS_CENTERIMAGE, hwnd(),
                                  idDirectionLabel);
    // Unsorted: the pair model gives the (sorted) order, so list and model indexes agree.
    pairs_ = CreateChild(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, hwnd(),
                         idPairs);
    translate_ = CreateChild(L"BUTTON", L"Translate", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                             hwnd(), idTranslate);
    for (HWND c : {reverse_, directionLabel_, pairs_, translate_})
        SendMessageW(c, WM_SETFONT, uiFont, FALSE);

    adPane_ = std::make_unique<BrowserPane>();
    adPane_->Create(hwnd(), 0, 0, kBannerWidth, kBannerHeight);
    logoPane_ = std::make_unique<BrowserPane>();
    logoPane_->Create(hwnd(), 0, 0, kBannerWidth, kBannerHeight);
    activePane_ = top_;
    translation_ = std::make_unique<TranslateLink>(*this);
}

void MainWindow::BuildLayout() {
    // The advertisement page above the panes, the logo page below them.
    adStrip_.align = Align::Top;
    adStrip_.size = kBannerStrip;
    adStrip_.inset = {1, 1, 0, 1};
    logoStrip_.align = Align::Bottom;
    logoStrip_.size = kBannerStrip;
    logoStrip_.inset = {1, 1, 0, 1};
    adBox_.align = logoBox_.align = Align::Left;
    adBox_.size = logoBox_.size = kBannerWidth;
    adBox_.control = adPane_->hwnd();
    logoBox_.control = logoPane_->hwnd();
    adStrip_.Add(adBox_);
    logoStrip_.Add(logoBox_);

    clientArea_.align = Align::Client;
    clientArea_.inset = {2, 2, 2, 2};  // room for the raised bevel
    toolbarPanel_.align = Align::Top;
    toolbarPanel_.size = kToolbarPanelHeight;
    toolbarPanel_.inset = {2, 2, 2, 0};
    toolbar2Box_.align = Align::Right;
    toolbar2Box_.size = 28;
    toolbar2Box_.control = toolbar2_;
    toolbar1Box_.align = Align::Client;
    toolbar1Box_.control = toolbar1_;
    toolbarPanel_.Add(toolbar2Box_).Add(toolbar1Box_);

    topPanel_.align = Align::Top;
    topPanel_.size = kTopPanelHeight;
    topPanel_.minSize = kPaneMinHeight;
    topPanel_.inset = {4, 2, 4, 2};
    topEdit_.align = Align::Client;
    topEdit_.control = top_;
    topPanel_.Add(topEdit_);

    winSplitter1_.align = Align::Top;
    winSplitter1_.size = kSplitterHeight;
    reverseBox_.fixed = {4, 4, 23, 23};
    reverseBox_.control = reverse_;
    labelBox_.fixed = {32, 4, 56, 23};
    labelBox_.control = directionLabel_;
    pairsBox_.fixed = {92, 5, 300, 300};  // a drop-down list's height includes its list
    pairsBox_.control = pairs_;
    translateBox_.fixed = {kClientWidth - 4 - 4 - 88, 4, 88, 23};
    translateBox_.control = translate_;
    winSplitter1_.Add(reverseBox_).Add(labelBox_).Add(pairsBox_).Add(translateBox_);

    bottomPanel_.align = Align::Client;
    bottomPanel_.minSize = kPaneMinHeight;
    bottomPanel_.inset = {4, 2, 4, 4};
    bottomEdit_.align = Align::Client;
    bottomEdit_.control = bottom_;
    bottomPanel_.Add(bottomEdit_);
    clientArea_.Add(toolbarPanel_).Add(topPanel_).Add(winSplitter1_).Add(bottomPanel_);

    root_.Add(adStrip_).Add(logoStrip_).Add(clientArea_);
    Relayout();
}

void MainWindow::Relayout() {
    RECT rc;
    GetClientRect(hwnd(), &rc);
    Arrange(root_, rc);
    PlaceIndicator();
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void MainWindow::PlaceIndicator() {
    // Over the upper edge of the lower pane.
    if (service_)
        service_->PlaceIndicator(clientArea_.rect.top + topPanel_.Height() + kToolbarPanelHeight -
                                 10);
}

void MainWindow::ApplyLoadedSettings() {
    const Settings& s = params_.settings;
    actions_.Get(cmAlwaysOnTop).checked = s.stayOnTop;
    actions_.Get(cmCompact).checked = s.compactMode;
    compactHeight_ = s.compactHeight;
    // The saved position is used as it is, also when it lies off the screen.
    SetWindowPos(hwnd(), nullptr, s.left, s.top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    actions_.RefreshToolbar(toolbar1_);
    actions_.RefreshToolbar(toolbar2_);
}

void MainWindow::SaveSettings() {
    Settings& s = params_.settings;
    RECT wr;
    GetWindowRect(hwnd(), &wr);
    s.left = wr.left;
    s.top = wr.top;
    s.compactHeight = compactHeight_;
    s.topPanelHeight = topPanel_.Height();
    s.stayOnTop = actions_.Get(cmAlwaysOnTop).checked;
    s.compactMode = actions_.Get(cmCompact).checked;
    quill::SaveSettings(params_.paths.settingsFile, s, hooks_.Params().hotKeys);
}

bool MainWindow::TranslateAccelerator(MSG& msg) const {
    if (!accelerators_ || !hwnd() || !IsChildOf(msg.hwnd, hwnd())) return false;
    return ::TranslateAcceleratorW(hwnd(), accelerators_.get(), &msg) != 0;
}

void MainWindow::ShowMainWindow(bool visible) {
    ShowWindow(hwnd(), visible ? SW_SHOW : SW_HIDE);
    if (!IsWindowVisible(hwnd())) return;
    if (IsIconic(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
    SetForegroundWindow(hwnd());
    PumpMessages();
    // A key press of no key: lets the foreground change stick where the system would refuse it.
    keybd_event(0, 0, 0, 0);
    keybd_event(0, 0, KEYEVENTF_KEYUP, 0);
    PostMessageW(hwnd(), WM_RESTORETOPMOST, 0, 0);
}

void MainWindow::AlwaysOnTopExecute() {
    Action& a = actions_.Get(cmAlwaysOnTop);
    a.image = a.checked ? kImageOnTop : kImageNotOnTop;
    actions_.RefreshToolbar(toolbar2_);
    SaveSettings();
}

void MainWindow::OnRestoreTopmost() {
    HWND order = actions_.Get(cmAlwaysOnTop).checked ? HWND_TOPMOST : HWND_NOTOPMOST;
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
    actions_.Get(cmEditPaste).enabled = ClipboardEx::HasFormat(CF_TEXT);
    actions_.RefreshToolbar(toolbar1_);
}

void MainWindow::UpdateClick() {
    // The server's download page, without comparing versions.
    if (service_) service_->Client().OpenDownloadPage();
}

HWND MainWindow::FocusedEditor() const {
    HWND f = GetFocus();
    return (f == top_ || f == bottom_) ? f : nullptr;
}

HWND MainWindow::CopyPasteTarget() const {
    HWND f = GetFocus();
    return f == bottom_ ? bottom_ : top_;
}

void MainWindow::OnSize() {
    if (paneRatio_ != 0.0f) {
        // The top pane keeps its share of the room the two panes have.
        RECT rc;
        GetClientRect(hwnd(), &rc);
        int clientAreaHeight = (rc.bottom - rc.top) - 2 * kBannerStrip - clientArea_.inset.top -
                               clientArea_.inset.bottom;
        topPanel_.size = RoundHalfEven(static_cast<double>(paneRatio_) *
                                       (clientAreaHeight - kToolbarPanelHeight - kSplitterHeight));
    }
    Relayout();
}

LRESULT MainWindow::OnNcHitTest(WPARAM wp, LPARAM lp) {
    LRESULT hit = DefaultProc(WM_NCHITTEST, wp, lp);
    // Dragging an edge moves the window; compact mode keeps its top and bottom edges.
    bool compact = actions_.Get(cmCompact).checked;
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
    RECT area = clientArea_.rect;
    DrawEdge(dc, &area, BDR_RAISEDINNER, BF_RECT);
    // Two-pixel frames round the panes; the active one in the highlight colour.
    auto frame = [dc](const RECT& r, COLORREF color) {
        HBRUSH b = CreateSolidBrush(color);
        RECT o{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2};
        for (int i = 0; i < 2; ++i) {
            FrameRect(dc, &o, b);
            InflateRect(&o, -1, -1);
        }
        DeleteObject(b);
    };
    COLORREF face = GetSysColor(COLOR_BTNFACE);
    frame(topEdit_.rect, activePane_ == top_ ? kFocusColor : face);
    frame(bottomEdit_.rect, activePane_ == bottom_ ? kFocusColor : face);
}

void MainWindow::AddTrayIcon() {
    trayIconData_ = NOTIFYICONDATAA{};
    trayIconData_.cbSize = NOTIFYICONDATAA_V1_SIZE;  // the 88-byte first version
    trayIconData_.hWnd = hwnd();
    trayIconData_.uID = kTrayIconId;
    trayIconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIconData_.uCallbackMessage = WM_TRAYICON;
    trayIconData_.hIcon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    std::string tip = WideToAnsi(caption_);
    lstrcpynA(trayIconData_.szTip, tip.c_str(), 64);
    trayIconAdded_ = Shell_NotifyIconA(NIM_ADD, &trayIconData_) != FALSE;
    // After Explorer restarts, the shell asks every program to add its icon again.
    taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");
}

void MainWindow::RemoveTrayIcon() {
    if (!trayIconAdded_) return;
    Shell_NotifyIconA(NIM_DELETE, &trayIconData_);
    trayIconAdded_ = false;
    if (trayIconData_.hIcon) DestroyIcon(trayIconData_.hIcon);
    trayIconData_.hIcon = nullptr;
}

void MainWindow::OnTrayIcon(LPARAM mouseMessage) {
    switch (mouseMessage) {
        case WM_LBUTTONDBLCLK:
            ShowMainWindow(true);
            break;
        case WM_RBUTTONUP:
            PopupTrayMenu();
            break;
        default:
            break;  // single clicks and moves do nothing
    }
}

void MainWindow::PopupTrayMenu() {
    MenuHandle menu(CreatePopupMenu());
    bool visible = IsWindowVisible(hwnd()) != FALSE;
    AppendMenuW(menu.get(), MF_STRING | (visible ? MF_CHECKED : 0), cmTrayOpen, L"&Open");
    SetMenuDefaultItem(menu.get(), cmTrayOpen, FALSE);
    AppendMenuW(menu.get(), MF_STRING | MF_GRAYED | (optionsForm_ ? MF_CHECKED : 0), cmOptions,
                L"Options...");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, cmTrayHelp, L"&Help");
    AppendMenuW(menu.get(), MF_STRING | (aboutForm_ ? MF_CHECKED : 0), cmTrayAbout, L"&About");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, cmTrayUpdate, L"Update...");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, cmTrayExit, L"&Exit");

    SetForegroundWindow(hwnd());
    POINT pt;
    GetCursorPos(&pt);
    UINT cmd = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd(),
                              nullptr);
    // Lets the menu close when the user clicks elsewhere.
    PostMessageW(hwnd(), WM_NULL, 0, 0);
    switch (cmd) {
        case cmTrayOpen:
            ShowMainWindow(!IsWindowVisible(hwnd()));
            break;
        case cmTrayHelp:
            OpenHelp();
            break;
        case cmTrayAbout:
            AboutClick();
            break;
        case cmTrayUpdate:
            UpdateClick();
            break;
        case cmTrayExit:
            PostQuitMessage(0);
            break;
        default:
            break;
    }
}

void MainWindow::AboutClick() {
    if (aboutForm_) {
        aboutForm_->Close(IDCANCEL);  // "&About" again closes the open box
        return;
    }
    aboutForm_ = std::make_unique<AboutBox>();
    // The main window must not stay above the box; the state comes back when it closes.
    Action& onTop = actions_.Get(cmAlwaysOnTop);
    bool wasOnTop = onTop.checked;
    onTop.checked = false;
    auto restore = [&] {
        actions_.Get(cmAlwaysOnTop).checked = wasOnTop;
        PostMessageW(hwnd(), WM_RESTORETOPMOST, 0, 0);
        aboutForm_.reset();
    };
    try {
        aboutForm_->ShowModal(hwnd());
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void MainWindow::PopupContextMenu(HWND pane, LPARAM where) {
    // Only a plain right click: with a modifier or another button held there is no menu.
    for (int key : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_MBUTTON})
        if (GetKeyState(key) < 0) return;
    POINT pt{GET_X_LPARAM(where), GET_Y_LPARAM(where)};
    if (where == -1) {  // from the keyboard: at the pane's top left corner
        pt = POINT{4, 4};
        ClientToScreen(pane, &pt);
    }
    SetFocus(pane);
    MenuHandle menu(CreatePopupMenu());
    for (UINT id : std::initializer_list<UINT>{cmEditUndo, 0, cmEditCut, cmEditCopy, cmEditPaste,
                                               cmEditDelete, 0, cmEditSelectAll, 0, cmClearLog,
                                               cmCompact, cmAlwaysOnTop, 0})
        actions_.AppendMenuItem(menu.get(), id);
    HMENU languages = translation_ ? translation_->LanguagesMenu() : nullptr;
    if (languages)
        AppendMenuW(menu.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(languages), L"Languages");
    UINT cmd = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd(),
                              nullptr);
    // The submenu belongs to the pair list: take it out before this menu is destroyed.
    if (languages) RemoveMenu(menu.get(), GetMenuItemCount(menu.get()) - 1, MF_BYPOSITION);
    if (cmd == 0) return;
    if (translation_ && translation_->MenuCommand(cmd)) return;
    if (actions_.Execute(cmd)) {
        actions_.RefreshToolbar(toolbar1_);
        actions_.RefreshToolbar(toolbar2_);
    }
}

void MainWindow::Shutdown() {
    if (shutDown_ || !hwnd()) return;
    shutDown_ = true;
    try {
        if (hooksStarted_) {
            hooks_.StopKeyboard();
            hooks_.StopMouse();
            hooksStarted_ = false;
        }
        RemoveTrayIcon();
        SharedClipboard().StopViewing();
        SharedClipboard().onChange = nullptr;
        service_.reset();
        SetApplicationExceptionHandler(nullptr);
    } catch (...) {
        HandleCurrentException();
    }
}

LRESULT MainWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CLOSE:
            // Closing only hides: the program lives on in the notification area.
            ShowMainWindow(false);
            return 0;
        case WM_DESTROY:
            Shutdown();
            return 0;
        case WM_SIZE:
            OnSize();
            return 0;
        case WM_SHOWWINDOW:
            // The first show; later shows change nothing here.
            if (wp) shown_ = true;
            return DefaultProc(msg, wp, lp);
        case WM_NCHITTEST:
            return OnNcHitTest(wp, lp);
        case WM_INITMENUPOPUP: {
            LRESULT r = DefaultProc(msg, wp, lp);
            if (HIWORD(lp)) EnableMenuItem(reinterpret_cast<HMENU>(wp), SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
            return r;
        }
        case WM_ACTIVATEAPP:
            if (!wp) PostMessageW(hwnd(), WM_RESTORETOPMOST, 0, 0);
            return DefaultProc(msg, wp, lp);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd(), &ps);
            PaintFrames(dc);
            EndPaint(hwnd(), &ps);
            return 0;
        }
        case WM_COMMAND: {
            HWND from = reinterpret_cast<HWND>(lp);
            UINT code = HIWORD(wp);
            if ((from == top_ || from == bottom_) && code == EN_SETFOCUS) {
                activePane_ = from;
                InvalidateRect(hwnd(), nullptr, FALSE);
                return 0;
            }
            if (from == translate_ && code == BN_CLICKED) {
                actions_.Execute(cmTranslate);
                return 0;
            }
            if (from == reverse_ && code == BN_CLICKED) {
                translation_->ReverseClick();
                return 0;
            }
            if (from == pairs_ && code == CBN_SELCHANGE) {
                translation_->ComboChange();
                return 0;
            }
            if (!from && translation_->MenuCommand(LOWORD(wp))) return 0;
            if (!from || from == toolbar1_ || from == toolbar2_) {
                if (actions_.Execute(LOWORD(wp))) {
                    actions_.RefreshToolbar(toolbar1_);
                    actions_.RefreshToolbar(toolbar2_);
                }
                return 0;
            }
            return DefaultProc(msg, wp, lp);
        }
        case WM_CONTEXTMENU: {
            HWND from = reinterpret_cast<HWND>(wp);
            HWND compact = txtCompact_ ? txtCompact_->hwnd() : nullptr;
            if (from == top_ || from == bottom_ || (compact && from == compact)) {
                PopupContextMenu(from, lp);
                return 0;
            }
            return DefaultProc(msg, wp, lp);
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lp);
            if (hdr->code == TTN_GETDISPINFOW) {
                auto* info = reinterpret_cast<NMTTDISPINFOW*>(lp);
                std::wstring tip = actions_.TooltipFor(static_cast<UINT>(hdr->idFrom));
                lstrcpynW(info->szText, tip.c_str(), static_cast<int>(std::size(info->szText)));
                return 0;
            }
            return DefaultProc(msg, wp, lp);
        }
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // Logging off ends the process without a quit message: keep the settings.
            if (wp) SaveSettings();
            return 0;
        case WM_TRAYICON:
            DefaultProc(msg, wp, lp);
            OnTrayIcon(lp);
            return 0;
        case WM_RESTORETOPMOST:
            OnRestoreTopmost();
            return 0;
        case WM_SENDNEXTPOST:
            if (service_) service_->Client().SendNextPost();
            return 0;
        case WM_SHOWMAINWINDOW:
            DefaultProc(msg, wp, lp);
            ShowMainWindow(true);
            return 0;
        case WM_HOTKEYPRESSED:
            OnHotKeyPressed();
            return 0;
        default:
            if (msg == taskbarCreatedMessage_ && taskbarCreatedMessage_ && trayIconAdded_) {
                Shell_NotifyIconA(NIM_ADD, &trayIconData_);
                return 0;
            }
            return DefaultProc(msg, wp, lp);
    }
}

}  // namespace quill

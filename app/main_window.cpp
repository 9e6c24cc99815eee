#include "app/main_window.h"

#include <commctrl.h>
#include <windowsx.h>
#include <richedit.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/about_box.h"
#include "app/browser_pane.h"
#include "app/hint_form.h"
#include "app/main_window_service.h"
#include "app/main_window_translate.h"
#include "app/options_dialog.h"
#include "win/accessible_name.h"
#include "win/application.h"
#include "win/error_report.h"
#include "win/helpers.h"
#include "win/os_error.h"
#include "win/screen.h"
#include "win/text.h"
#include "win/version_info.h"
#include "app/system_locale.h"
#include "core/config/params.h"
#include "core/support/error.h"
#include "core/support/file_io.h"
#include "core/support/trace.h"
#include "core/support/scope_exit.h"
#include "desktop/clipboard.h"
#include "desktop/hook_library.h"
#include "desktop/selection_library.h"
#include "text/rich_edit.h"

namespace quill {

namespace {

// Design sizes (pixels at 96 DPI).
constexpr int kClientWidth = 554;
constexpr int kClientHeight = 427;  // the panes; the two page strips come on top of it
constexpr int kBannerWidth = 468, kBannerHeight = 60;
constexpr int kBannerStrip = kBannerHeight + 2;
constexpr int kToolbarPanelHeight = 28;
constexpr int kToolbar2Width = 28;
constexpr int kTopPanelHeight = 160;
constexpr int kSplitterHeight = 31;
constexpr int kPaneMinHeight = 30;
constexpr int kClientInset = 2;  // room for the raised bevel
constexpr int kFramePen = 2;
constexpr int kButtonSize = 23;
constexpr int kComboLeft = 92, kComboWidth = 170;
constexpr int kTranslateWidth = 88;
constexpr int kCompactWidth = 390;
constexpr int kCompactBarHeight = 27;
constexpr int kCompactTranslateWidth = 68;
constexpr int kCompactToolbarWidth = 53;
constexpr int kCompactMinHeight = 70;   // the window's, in compact mode
constexpr int kCompactMaxHeight = 2000;  // a saved height beyond this is taken as damaged
constexpr int kParkedLeft = -1000;      // where the page panes wait in compact mode
constexpr int kMaxInputLength = 500;
constexpr COLORREF kFocusColor = RGB(58, 128, 243);
constexpr int kToolbarImages = 53;
constexpr int kImageOnTop = 47, kImageNotOnTop = 46;
// The tray icon is looked after this often: added again when the shell has lost it.
constexpr UINT_PTR kTrayTimer = 1;
constexpr UINT kTrayCheckMs = 3000;
// While the program ends, the dialogs and menus still open are closed again this often.
constexpr UINT_PTR kCloseTimer = 2;
constexpr UINT kCloseCheckMs = 50;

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

bool IsChildOf(HWND child, HWND parent) {
    return child && (child == parent || IsChild(parent, child));
}

int TextWidth(HWND control, HFONT font, const wchar_t* text) {
    ScopedDC dc(control);
    ScopedSelect select(dc.get(), font);
    SIZE size{};
    GetTextExtentPoint32W(dc.get(), text, lstrlenW(text), &size);
    return size.cx;
}

struct FontChange {
    HFONT from, to;
};

BOOL CALLBACK ChangeFont(HWND child, LPARAM lp) {
    auto* c = reinterpret_cast<FontChange*>(lp);
    if (reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)) == c->from)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(c->to), TRUE);
    return TRUE;
}

// A list file that is there but cannot be read (a folder of that name, no access): the lists
// read it as empty, and the user is told, once.
std::exception_ptr UnreadableFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return nullptr;
    if (std::filesystem::is_regular_file(file, ec)) {
        if (FILE* f = _wfopen(file.c_str(), L"rb")) {
            std::fclose(f);
            return nullptr;
        }
    }
    return std::make_exception_ptr(Error("Cannot read file " + PathText(file) +
                                         "; the program starts without it."));
}

bool IsButton(HWND w) {
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    return lstrcmpiW(cls, L"Button") == 0;
}

}  // namespace

MainWindow::MainWindow(Params& params, HookLibrary& hooks, std::wstring firstArgument)
    : params_(params), hooks_(hooks), firstArgument_(std::move(firstArgument)) {}

MainWindow::~MainWindow() {
    Shutdown();
    // The window goes before the members do: a message of its destruction (a control losing the
    // focus) must not reach a half-destroyed object.
    Destroy();
}

void MainWindow::Create() {
    // Step 1: state as at creation.
    shown_ = false;
    currentPair_ = -1;
    pairKind_ = 0;

    RegisterClass(kMainWindowClass, 0, LoadIconW(GetModuleHandleW(nullptr), L"MAINICON"));
    instanceMessage_ = RegisterWindowMessageW(kInstanceMessageName);
    // After Explorer restarts, the shell asks every program to add its icon again.
    taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
    // Sized for the system's DPI first; the monitor the window lands on decides.
    dpi_ = Dpi::Of(nullptr);
    auto outer = [&] {
        RECT r{0, 0, dpi_(kClientWidth), dpi_(kClientHeight + 2 * kBannerStrip)};
        AdjustWindowRectForDpi(r, style, exStyle, dpi_.dpi);
        return SIZE{r.right - r.left, r.bottom - r.top};
    };
    SIZE size = outer();
    Window::Create(exStyle, kMainWindowClass, L"", style, CW_USEDEFAULT, CW_USEDEFAULT, size.cx,
                   size.cy);
    if (Dpi::Of(hwnd()).dpi != dpi_.dpi) {
        dpi_ = Dpi::Of(hwnd());
        size = outer();
        SetWindowPos(hwnd(), nullptr, 0, 0, size.cx, size.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    trace::Mark("main window");
    CreateActions();
    CreateControls();
    BuildLayout();
    trace::Mark("controls");

    // Step 2: the settings, applied to the window and the shared hot-key record.
    LoadSettings(params_.paths.settingsFile, params_.settings, hooks_.Params().hotKeys);
    ApplyLoadedSettings();
    trace::Mark("settings");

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
        // Whatever failed, the program must stay reachable: its icon comes first.
        if (!trayIconData_.cbSize) AddTrayIcon();
        HandleCurrentException();
    }
}

void MainWindow::RunStartupSteps() {
    // Step 5: the request queue with its loader.
    service_ = std::make_unique<ServiceLink>(*this);
    PlaceIndicator();
    trace::Mark("service");

    // Step 6.
    mTop_->SetMaxLength(kMaxInputLength);

    // Step 7: without a server the program cannot do anything.
    ReadServerList(params_.paths.serversFile, params_.servers, params_.settings.serverIndex,
                   SystemCaseFold);
    if (params_.servers.empty()) {
        MessageBoxW(hwnd(), kServerListEmpty, caption_.c_str(), MB_OK | MB_ICONERROR);
        ExitProcess(1);
    }
    // Steps 8 and 10; the server sends both again.
    for (const auto* file : {&params_.paths.resourcesFile, &params_.paths.languagesFile})
        if (auto error = UnreadableFile(*file)) startupErrors_.push_back(error);
    ReadResourceList(params_.paths.resourcesFile, params_.localResources, SystemDateFormat());
    ReadLanguageList(params_.paths.languagesFile, params_.languagePairs);

    // Step 9: an unreadable table leaves transliteration out; said once start-up is done.
    try {
        translation_->LoadTranslitTable();
    } catch (...) {
        startupErrors_.push_back(std::current_exception());
    }
    trace::Mark("lists read");

    // Step 11.
    AddTrayIcon();
    trace::Mark("tray icon");

    // Step 12: proportional resizing only when the session starts in full mode.
    if (!actions_.Get(ids::kCmdCompact).checked) {
        int available = clientArea_.Height() - clientArea_.inset.top - clientArea_.inset.bottom -
                        toolbarPanel_.size - winSplitter1_.size;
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
    trace::Mark("pairs and clipboard");

    // Step 17: the local pages.
    std::wstring dir = params_.paths.dataDir.wstring();
    adPane_->Navigate(dir + L"ad.html");
    logoPane_->Navigate(dir + L"logo.html");
    trace::Mark("pages");

    // Step 18.
    hooks_.StartMouse();
    hooks_.StartKeyboard();
    hooksStarted_ = true;
    trace::Mark("hooks");

    // Step 19.
    if (firstArgument_ == L"showwindow") ShowMainWindow(true);

    // Step 20: the button's picture for the current state, and every setting saved.
    AlwaysOnTopExecute();

    if (!startupErrors_.empty()) PostMessageW(hwnd(), WM_REPORTSTARTUPERRORS, 0, 0);
    trace::Mark("started");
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
    add(ids::kCmdClearLog, L"C&lear log", L"Clear translation log", 51, [this] { ClearLogExecute(); });
    Action& compact = add(ids::kCmdCompact, L"C&ompact mode", L"Switch into compact mode", 49,
                          [this] { CompactExecute(); });
    compact.autoCheck = true;
    // Options and translation are switched on by their own code.
    add(ids::kCmdOptions, L"Opt&ions...", L"Set program options", 50, [this] { OptionsExecute(); });
    add(ids::kCmdTranslate, L"Translate", L"Translate", -1, nullptr, VK_RETURN, FCONTROL).enabled = false;
    add(ids::kCmdHelp, L"&Help", L"Show program help", 52, [this] { OpenHelp(); }, VK_F1);
    Action& onTop = add(ids::kCmdAlwaysOnTop, L"&Always on top",
                        L"Set Quillon window always on top of the other windows", kImageNotOnTop,
                        [this] { AlwaysOnTopExecute(); });
    onTop.autoCheck = true;
    accelerators_ = actions_.BuildAccelerators();
}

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
    for (const auto* editor : {mTop_.get(), mBottom_.get(), txtCompact_.get()})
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
    for (HWND* tb : {&toolbar1_, &toolbar2_, &toolbar3_})
        if (*tb) {
            DestroyWindow(*tb);
            *tb = nullptr;
        }
    images_ = std::move(images);

    const DWORD tbStyle = TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER | CCS_NORESIZE |
                          CCS_NOPARENTALIGN | TBSTYLE_TRANSPARENT;
    toolbar1_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), ids::kCommandToolbar);
    toolbar2_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), ids::kPinToolbar);
    toolbar3_ = CreateChild(TOOLBARCLASSNAMEW, L"", tbStyle, hwnd(), ids::kCompactToolbar);
    for (HWND tb : {toolbar1_, toolbar2_, toolbar3_}) {
        SendMessageW(tb, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
        SendMessageW(tb, TB_SETBITMAPSIZE, 0, MAKELPARAM(size, size));
        SendMessageW(tb, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_.get()));
    }
    actions_.FillToolbar(toolbar1_, {0, ids::kCmdCopy, ids::kCmdPaste, ids::kCmdCut, ids::kCmdDelete, 0,
                                     ids::kCmdUndo, 0, ids::kCmdClearLog, 0, ids::kCmdCompact, 0, ids::kCmdOptions, 0,
                                     ids::kCmdHelp, 0});
    actions_.FillToolbar(toolbar2_, {ids::kCmdAlwaysOnTop});
    actions_.FillToolbar(toolbar3_, {ids::kCmdCompact, ids::kCmdAlwaysOnTop});
    for (HWND tb : {toolbar1_, toolbar2_, toolbar3_})
        SendMessageW(tb, TB_SETBUTTONSIZE, 0, MAKELPARAM(size + 7, size + 6));
    toolbar1Box_.control = toolbar1_;
    toolbar2Box_.control = toolbar2_;
    toolbar3Box_.control = toolbar3_;
    RefreshCommands();
}

void MainWindow::CreateControls() {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    // Creation order is the Tab order: input pane, direction bar, lower pane; then the
    // compact editor and its bar.
    const DWORD editStyle = ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP;
    mTop_ = std::make_unique<LangRichEdit>();
    mTop_->Create(hwnd(), ids::kInputPane, WS_VISIBLE | editStyle);
    top_ = mTop_->hwnd();
    reverse_ = CreateChild(L"BUTTON", L"\u21C5", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, hwnd(),
                           ids::kReverseButton);
    directionLabel_ = CreateChild(L"STATIC", L"Direction:", SS_LEFT | SS_CENTERIMAGE, hwnd(),
                                  ids::kDirectionLabel);
    // Unsorted: the pair model gives the (sorted) order, so list and model indexes agree.
    pairs_ = CreateChild(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, hwnd(),
                         ids::kPairList);
    translate_ = CreateChild(L"BUTTON", L"Translate", BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED,
                             hwnd(), ids::kTranslateButton);
    mBottom_ = std::make_unique<LangRichEdit>();
    mBottom_->Create(hwnd(), ids::kOutputPane, WS_VISIBLE | editStyle);
    bottom_ = mBottom_->hwnd();
    // The compact-mode input: shown by compact mode, borderless, Tahoma of height -12.
    txtCompact_ = std::make_unique<LangRichEdit>();
    txtCompact_->Create(hwnd(), ids::kCompactEdit, ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL |
                        WS_TABSTOP, 0, L"Tahoma", 9);
    for (HWND e : {top_, bottom_, txtCompact_->hwnd()})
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
    activePane_ = top_;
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
    toolbar2Box_.align = Align::Right;
    toolbar1Box_.align = Align::Client;
    toolbarPanel_.Add(toolbar2Box_).Add(toolbar1Box_);

    topPanel_.align = Align::Top;
    topEdit_.align = Align::Client;
    topEdit_.control = top_;
    topPanel_.Add(topEdit_);

    winSplitter1_.align = Align::Top;
    reverseBox_.control = reverse_;
    labelBox_.control = directionLabel_;
    pairsBox_.control = pairs_;
    translateBox_.control = translate_;
    winSplitter1_.Add(reverseBox_).Add(labelBox_).Add(pairsBox_).Add(translateBox_);

    bottomPanel_.align = Align::Client;
    bottomEdit_.align = Align::Client;
    bottomEdit_.control = bottom_;
    bottomPanel_.Add(bottomEdit_);
    clientArea_.Add(toolbarPanel_).Add(topPanel_).Add(winSplitter1_).Add(bottomPanel_);

    // The compact panel: its editor above the bar that receives the pair list.
    panelCompact_.align = Align::Client;
    panelCompact_.visible = false;
    compactBar_.align = Align::Bottom;
    compactEdit_.align = Align::Client;
    compactEdit_.control = txtCompact_->hwnd();
    // Hidden, the editor keeps this size until compact mode first places it: a rich edit of no
    // width wraps after every character and takes many times as long to set a text.
    compactEdit_.rect = RECT{0, 0, dpi_(kCompactWidth), dpi_(kCompactWidth)};
    compactReverseBox_.control = compactReverse_;
    compactLabelBox_.control = compactLabel_;
    compactTranslateBox_.control = compactTranslate_;
    compactBar_.Add(compactReverseBox_).Add(compactLabelBox_).Add(compactTranslateBox_)
        .Add(toolbar3Box_);
    panelCompact_.Add(compactBar_).Add(compactEdit_);

    root_.Add(adStrip_).Add(logoStrip_).Add(clientArea_).Add(panelCompact_);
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
    toolbar2Box_.size = d(kToolbar2Width);
    topPanel_.size = oldDpi ? MulDiv(topPanel_.size, d.dpi, oldDpi) : d(kTopPanelHeight);
    topPanel_.minSize = d(kPaneMinHeight);
    topPanel_.inset = rect(4, 2, 4, 2);
    winSplitter1_.size = d(kSplitterHeight);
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
    bottomPanel_.minSize = d(kPaneMinHeight);
    bottomPanel_.inset = rect(4, 2, 4, 4);

    compactBar_.size = d(kCompactBarHeight);
    PlaceCompactBar();
}

void MainWindow::PlaceCompactBar() {
    const Dpi d = dpi_;
    const int barWidth = d(kCompactWidth);
    compactReverseBox_.fixed = RECT{d(4), d(2), d(kButtonSize), d(kButtonSize)};
    const int labelWidth =
        TextWidth(compactLabel_, static_cast<HFONT>(uiFont_.get()), L"Direction:") + d(2);
    compactLabelBox_.fixed = RECT{d(30), d(2), labelWidth, d(kButtonSize)};
    toolbar3Box_.fixed = RECT{barWidth - d(kCompactToolbarWidth), 0, d(kCompactToolbarWidth),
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
    panelCompact_.visible = compact;
    // The pair list moves between the two bars and takes its Tab place after their label.
    auto& from = compact ? winSplitter1_.children : compactBar_.children;
    from.erase(std::remove(from.begin(), from.end(), &pairsBox_), from.end());
    (compact ? compactBar_ : winSplitter1_).Add(pairsBox_);
    if (compact) comboHome_ = pairsBox_.fixed;
    ScaleLayout(dpi_.dpi);
    if (!compact) pairsBox_.fixed = comboHome_;
    SetWindowPos(pairs_, compact ? compactLabel_ : directionLabel_, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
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
                                            : clientArea_.rect.top + topPanel_.Height() +
                                                  toolbarPanel_.size - dpi_(10));
}

void MainWindow::ApplyLoadedSettings() {
    const Settings& s = params_.settings;
    actions_.Get(ids::kCmdAlwaysOnTop).checked = s.stayOnTop;
    actions_.Get(ids::kCmdCompact).checked = s.compactMode;
    // A height no window could have (a damaged file) gives the bar and a line of text.
    compactHeight_ = s.compactHeight < kCompactBarHeight || s.compactHeight > kCompactMaxHeight
                         ? 65
                         : s.compactHeight;
    // The saved position, brought onto the monitors there are now.
    RECT wr;
    GetWindowRect(hwnd(), &wr);
    const RECT shown = PlaceOnScreen(RECT{s.left, s.top, s.left + (wr.right - wr.left),
                                          s.top + (wr.bottom - wr.top)});
    SetWindowPos(hwnd(), nullptr, shown.left, shown.top, shown.right - shown.left,
                 shown.bottom - shown.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RefreshCommands();
}

void MainWindow::SaveSettings() {
    Settings& s = params_.settings;
    RECT wr;
    GetWindowRect(hwnd(), &wr);
    s.left = wr.left;
    s.top = wr.top;
    // Sizes are kept in design units, so that a file means the same at any DPI.
    s.compactHeight = compactHeight_;
    s.topPanelHeight = dpi_.Unscale(topPanel_.Height());
    s.stayOnTop = heldOnTop_.value_or(actions_.Get(ids::kCmdAlwaysOnTop).checked);
    s.compactMode = actions_.Get(ids::kCmdCompact).checked;
    quill::SaveSettings(params_.paths.settingsFile, s, hooks_.Params().hotKeys);
}

bool MainWindow::TranslateAccelerator(MSG& msg) {
    if (!hwnd() || !IsChildOf(msg.hwnd, hwnd())) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    const HWND compact = CompactEditor();
    const bool editor =
        msg.hwnd == top_ || msg.hwnd == bottom_ || (compact && msg.hwnd == compact);
    // The panes' context menu is the window's: the rich edit would keep its own right click,
    // the menu key and Shift+F10 to itself.
    if (editor && msg.message == WM_RBUTTONUP) {
        // The click's own record of the keys and buttons held is exact; Alt is not in it.
        constexpr WPARAM held = MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_MBUTTON | MK_XBUTTON1 |
                                MK_XBUTTON2;
        if (!(msg.wParam & held))
            PopupContextMenu(msg.hwnd, static_cast<LPARAM>(GetMessagePos()));
        return true;
    }
    if (editor && ((msg.message == WM_KEYDOWN && msg.wParam == VK_APPS) ||
                   (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_F10 &&
                    GetKeyState(VK_SHIFT) < 0))) {
        PopupContextMenu(msg.hwnd, -1);
        return true;
    }
    if (editor && msg.message == WM_KEYUP && msg.wParam == VK_APPS) return true;
    if (msg.message == WM_KEYDOWN) {
        // Typed text in the compact editor takes the input pane's font.
        if (compact && msg.hwnd == compact) CopyTopFormatToCompact();
        switch (msg.wParam) {
            case VK_ESCAPE:
                // Esc that closes the open pair list is not meant for the window.
                escapeClosedList_ = SendMessageW(pairs_, CB_GETDROPPEDSTATE, 0, 0) != 0;
                break;
            case VK_TAB:
                // The panes are multi-line editors: Tab moves on, Ctrl+Tab types a tab.
                if (!ctrl && !alt) {
                    HWND from = GetFocus();
                    if (!IsChildOf(from, hwnd()) || from == hwnd()) from = nullptr;
                    if (HWND next = GetNextDlgTabItem(hwnd(), from, GetKeyState(VK_SHIFT) < 0))
                        SetFocus(next);
                    return true;
                }
                break;
            case VK_RETURN:
                // Enter presses the focused button, as in a dialog.
                if (!ctrl && !alt && msg.hwnd != hwnd() && IsButton(msg.hwnd)) {
                    SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
                    return true;
                }
                break;
            default:
                break;
        }
    }
    if (msg.message == WM_CHAR && msg.wParam == 27) {
        // The window previews the key: Esc anywhere hides it, and the control still gets it.
        if (!escapeClosedList_) ShowMainWindow(false);
        escapeClosedList_ = false;
        return false;
    }
    if (!accelerators_) return false;
    return ::TranslateAcceleratorW(hwnd(), accelerators_.get(), &msg) != 0;
}

void MainWindow::ShowMainWindow(bool visible) {
    // The monitors may have changed while the window was hidden.
    if (visible) KeepOnScreen(hwnd());
    ShowWindow(hwnd(), visible ? SW_SHOW : SW_HIDE);
    if (!IsWindowVisible(hwnd())) return;
    if (IsIconic(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
    // With a modal dialog open, the dialog is what the user must see and answer.
    SetForegroundWindow(IsWindowEnabled(hwnd()) ? hwnd() : GetLastActivePopup(hwnd()));
    PumpMessages();
    // A key press of no key: lets the foreground change stick where the system would refuse it.
    keybd_event(0, 0, 0, 0);
    keybd_event(0, 0, KEYEVENTF_KEYUP, 0);
    PostMessageW(hwnd(), WM_RESTORETOPMOST, 0, 0);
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
    for (HWND tb : {toolbar1_, toolbar2_, toolbar3_})
        if (tb) actions_.RefreshToolbar(tb);
    const bool translate = actions_.Get(ids::kCmdTranslate).enabled;
    for (HWND b : {translate_, compactTranslate_})
        if (b && (IsWindowEnabled(b) != FALSE) != translate) EnableWindow(b, translate);
}

void MainWindow::ClearLogExecute() {
    // Only the log: the input, the compact editor and the settings stay as they are.
    mBottom_->SetTextW(false, L"");
}

void MainWindow::UpdateClick() {
    // The server's download page, without comparing versions.
    if (service_) service_->Client().OpenDownloadPage();
}

HWND MainWindow::FocusedEditor() const {
    HWND f = GetFocus();
    return f && (f == top_ || f == bottom_ || f == CompactEditor()) ? f : nullptr;
}

HWND MainWindow::CompactEditor() const { return txtCompact_ ? txtCompact_->hwnd() : nullptr; }

HWND MainWindow::CopyPasteTarget() const {
    HWND f = GetFocus();
    if (f == bottom_) return bottom_;
    if (f && f == CompactEditor()) return f;
    return top_;
}

void MainWindow::OnEditorCommand(HWND editor, UINT code) {
    switch (code) {
        case EN_SETFOCUS:
            focusedEditor_ = editor;
            if (editor == top_ || editor == bottom_) {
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
            if (editor == top_ && mTop_->IsChangeNotification(code)) TopChange();
            if (editor == CompactEditor() && txtCompact_->IsChangeNotification(code))
                CompactChange();
            break;
        default:
            break;
    }
}

void MainWindow::CopyTopFormatToCompact() {
    if (!CompactEditor()) return;
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    SendMessageW(top_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    cf.dwMask &= CFM_FACE | CFM_SIZE | CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE |
                 CFM_STRIKEOUT | CFM_CHARSET;
    // A change of format is no change of text.
    QuietRichEditScope quiet(*txtCompact_);
    SendMessageW(txtCompact_->hwnd(), EM_SETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(&cf));
}

void MainWindow::TopChange() {
    // The input pane reports changes from its creation on, before the compact editor exists.
    if (syncingPanes_ || !CompactEditor()) return;
    syncingPanes_ = true;
    try {
        txtCompact_->SetTextW(false, mTop_->GetTextW(false));
    } catch (...) {
        syncingPanes_ = false;
        throw;
    }
    syncingPanes_ = false;
}

void MainWindow::CompactChange() {
    if (!mTop_ || !top_) return;
    CopyTopFormatToCompact();
    if (syncingPanes_) return;
    CopyTopFormatToCompact();
    syncingPanes_ = true;
    try {
        mTop_->SetTextW(false, txtCompact_->GetTextW(false));
    } catch (...) {
        syncingPanes_ = false;
        throw;
    }
    syncingPanes_ = false;
}

void MainWindow::FocusDefaultControl() {
    // Back to the control that had the focus, else the input of the current layout.
    HWND target = lastFocus_;
    if (!target || !IsChild(hwnd(), target) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target))
        target = compactLayout_ ? CompactEditor() : top_;
    SetFocus(target);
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
        if (visible) SetFocus(top_);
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
                        clientArea_.inset.bottom - toolbarPanel_.size - winSplitter1_.size;
        topPanel_.size = RoundHalfEven(static_cast<double>(paneRatio_) * available);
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
    frame(topEdit_.rect, activePane_ == top_ ? kFocusColor : face);
    frame(bottomEdit_.rect, activePane_ == bottom_ ? kFocusColor : face);
}

void MainWindow::AddTrayIcon() {
    trayIconData_ = NOTIFYICONDATAA{};
    trayIconData_.cbSize = NOTIFYICONDATAA_V1_SIZE;  // the 88-byte first version
    trayIconData_.hWnd = hwnd();
    trayIconData_.uID = ids::kTrayIcon;
    trayIconData_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    trayIconData_.uCallbackMessage = WM_TRAYICON;
    // 16 x 16 at 96 DPI, and as much larger as the screen is scaled.
    trayIcon_.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON",
                                                  IMAGE_ICON, dpi_(16), dpi_(16), LR_DEFAULTCOLOR)));
    trayIconData_.hIcon = trayIcon_.get();
    std::string tip = WideToAnsi(caption_);
    lstrcpynA(trayIconData_.szTip, tip.c_str(), 64);
    trayIconAdded_ = Shell_NotifyIconA(NIM_ADD, &trayIconData_) != FALSE;
    // Started before the taskbar exists (the Startup folder), the add fails: the timer adds it
    // once the shell is there, and again whenever the shell loses it.
    SetTimer(hwnd(), kTrayTimer, kTrayCheckMs, nullptr);
}

void MainWindow::RestoreTrayIcon() {
    if (shutDown_ || !trayIconData_.cbSize) return;
    // A change of nothing fails exactly when the shell has no such icon.
    NOTIFYICONDATAA probe = trayIconData_;
    probe.uFlags = 0;
    if (Shell_NotifyIconA(NIM_MODIFY, &probe)) {
        trayIconAdded_ = true;
        return;
    }
    trayIconAdded_ = Shell_NotifyIconA(NIM_ADD, &trayIconData_) != FALSE;
}

void MainWindow::RemoveTrayIcon() {
    if (hwnd()) KillTimer(hwnd(), kTrayTimer);
    if (!trayIconAdded_) return;
    Shell_NotifyIconA(NIM_DELETE, &trayIconData_);
    trayIconAdded_ = false;
    trayIconData_.hIcon = nullptr;
    trayIcon_.reset();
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
    AppendMenuW(menu.get(), MF_STRING | (visible ? MF_CHECKED : 0), ids::kCmdTrayOpen, L"&Open");
    SetMenuDefaultItem(menu.get(), ids::kCmdTrayOpen, FALSE);
    AppendMenuW(menu.get(), MF_STRING | (optionsForm_ ? MF_CHECKED : 0), ids::kCmdOptions,
                L"Options...");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ids::kCmdTrayHelp, L"&Help");
    AppendMenuW(menu.get(), MF_STRING | (aboutForm_ ? MF_CHECKED : 0), ids::kCmdTrayAbout, L"&About");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ids::kCmdTrayUpdate, L"Update...");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING, ids::kCmdTrayExit, L"&Exit");

    SetForegroundWindow(hwnd());
    POINT pt;
    GetCursorPos(&pt);
    UINT cmd = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, hwnd(),
                              nullptr);
    // Lets the menu close when the user clicks elsewhere.
    PostMessageW(hwnd(), WM_NULL, 0, 0);
    switch (cmd) {
        case ids::kCmdTrayOpen:
            ShowMainWindow(!IsWindowVisible(hwnd()));
            break;
        case ids::kCmdTrayHelp:
            OpenHelp();
            break;
        case ids::kCmdOptions:
            actions_.Execute(ids::kCmdOptions);
            break;
        case ids::kCmdTrayAbout:
            AboutClick();
            break;
        case ids::kCmdTrayUpdate:
            UpdateClick();
            break;
        case ids::kCmdTrayExit:
            // Also from inside an open dialog's loop: the dialogs are closed first.
            RequestClose();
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
    for (UINT id : std::initializer_list<UINT>{ids::kCmdUndo, 0, ids::kCmdCut, ids::kCmdCopy, ids::kCmdPaste,
                                               ids::kCmdDelete, 0, ids::kCmdSelectAll, 0, ids::kCmdClearLog,
                                               ids::kCmdCompact, ids::kCmdAlwaysOnTop, 0})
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

void MainWindow::RequestClose() {
    if (!closeRequested_) {
        closeRequested_ = true;
        // Ticks until the main loop has seen the request: each closes what is still open and
        // wakes whichever loop runs.
        SetTimer(hwnd(), kCloseTimer, kCloseCheckMs, nullptr);
    }
    CloseOpenDialogs();
    PostQuitMessage(0);
}

namespace {

struct OpenBoxes {
    HWND keep;  // the startup tip: modeless, it goes with the window
    std::vector<HWND> found;
};

BOOL CALLBACK FindOpenBox(HWND w, LPARAM lp) {
    auto* boxes = reinterpret_cast<OpenBoxes*>(lp);
    wchar_t cls[16] = {};
    GetClassNameW(w, cls, 16);
    if (w != boxes->keep && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(w))
        boxes->found.push_back(w);
    return boxes->found.size() < 64;
}

}  // namespace

bool MainWindow::CloseOpenDialogs() {
    EndMenu();
    bool open = optionsForm_ || aboutForm_;
    if (optionsForm_) optionsForm_->Close(IDCANCEL);
    if (aboutForm_) aboutForm_->Close(IDCANCEL);
    // Message boxes (an error report, a question): Cancel, or No where there is no Cancel.
    OpenBoxes boxes{hintForm_ ? hintForm_->Handle() : nullptr, {}};
    EnumThreadWindows(GetCurrentThreadId(), &FindOpenBox, reinterpret_cast<LPARAM>(&boxes));
    for (HWND box : boxes.found) {
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        PostMessageW(box, WM_COMMAND, IDNO, 0);
    }
    return open || !boxes.found.empty();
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
        {top_, L"Text to translate", L"Type your text for translation here."},
        {bottom_, L"Translation", L"The translated text is here."},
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

LRESULT MainWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == instanceMessage_ && instanceMessage_) return kInstanceAnswer;
    switch (msg) {
        case WM_QUIT:
            // A quit that a dialog's or menu's own loop took out of the queue and dispatched.
            RequestClose();
            return 0;
        case WM_TIMER:
            if (wp == kTrayTimer) {
                RestoreTrayIcon();
                return 0;
            }
            if (wp == kCloseTimer) {
                // Once nothing is open any more, a box that comes later (a failed save at the
                // very end) is the user's to read.
                if (!CloseOpenDialogs()) KillTimer(hwnd(), kCloseTimer);
                return 0;
            }
            return DefaultProc(msg, wp, lp);
        case WM_REPORTSTARTUPERRORS: {
            // Once each, now that the icon is there and the start-up has run to its end.
            auto errors = std::move(startupErrors_);
            startupErrors_.clear();
            for (const auto& e : errors) {
                try {
                    std::rethrow_exception(e);
                } catch (...) {
                    HandleCurrentException();
                }
            }
            return 0;
        }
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
        case WM_DISPLAYCHANGE:
            // A monitor unplugged or a resolution lowered while the window is open.
            KeepOnScreen(hwnd());
            return DefaultProc(msg, wp, lp);
        case WM_GETMINMAXINFO:
            DefaultProc(msg, wp, lp);
            OnGetMinMaxInfo(*reinterpret_cast<MINMAXINFO*>(lp));
            return 0;
        case WM_DPICHANGED:
            OnDpiChanged(LOWORD(wp), *reinterpret_cast<const RECT*>(lp));
            return 0;
        case WM_ACTIVATE:
            // Like a dialog, the window gives the focus back to the control that had it.
            if (LOWORD(wp) == WA_INACTIVE) {
                HWND f = GetFocus();
                if (f && f != hwnd() && IsChild(hwnd(), f)) lastFocus_ = f;
            }
            return DefaultProc(msg, wp, lp);
        case WM_SETFOCUS:
            FocusDefaultControl();
            return 0;
        case WM_SHOWWINDOW:
            // The first show; later shows change nothing here.
            if (wp && !shown_) {
                ShowStartupTip();
                // Compact mode as it was saved.
                if (actions_.Get(ids::kCmdCompact).checked) CompactExecute();
                shown_ = true;
            }
            return DefaultProc(msg, wp, lp);
        case WM_NCHITTEST:
            return OnNcHitTest(wp, lp);
        case WM_SETCURSOR:
            // The compact panel shows the hourglass while a translation is on its way.
            if (compactLayout_ && reinterpret_cast<HWND>(wp) == hwnd() && LOWORD(lp) == HTCLIENT &&
                service_ && service_->Translating()) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            return DefaultProc(msg, wp, lp);
        case WM_INITMENUPOPUP: {
            LRESULT r = DefaultProc(msg, wp, lp);
            if (HIWORD(lp))
                EnableMenuItem(reinterpret_cast<HMENU>(wp), SC_SIZE, MF_BYCOMMAND | MF_GRAYED);
            return r;
        }
        case WM_ACTIVATEAPP:
            if (!wp) PostMessageW(hwnd(), WM_RESTORETOPMOST, 0, 0);
            return DefaultProc(msg, wp, lp);
        case WM_PAINT: {
            ScopedPaint paint(hwnd());
            PaintFrames(paint.get());
            return 0;
        }
        case WM_COMMAND: {
            HWND from = reinterpret_cast<HWND>(lp);
            UINT code = HIWORD(wp);
            if (from && (from == top_ || from == bottom_ || from == CompactEditor())) {
                OnEditorCommand(from, code);
                return 0;
            }
            if ((from == translate_ || from == compactTranslate_) && code == BN_CLICKED) {
                actions_.Execute(ids::kCmdTranslate);
                return 0;
            }
            if ((from == reverse_ || from == compactReverse_) && code == BN_CLICKED) {
                translation_->ReverseClick();
                return 0;
            }
            if (from == pairs_ && code == CBN_SELCHANGE) {
                translation_->ComboChange();
                return 0;
            }
            if (!from && translation_->MenuCommand(LOWORD(wp))) return 0;
            if (!from || from == toolbar1_ || from == toolbar2_ || from == toolbar3_) {
                if (actions_.Execute(LOWORD(wp))) RefreshCommands();
                return 0;
            }
            return DefaultProc(msg, wp, lp);
        }
        case WM_CONTEXTMENU: {
            HWND from = reinterpret_cast<HWND>(wp);
            HWND compact = CompactEditor();
            // The panes and the window's own background (the compact panel's too).
            if (from == top_ || from == bottom_ || (compact && from == compact) ||
                from == hwnd()) {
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
            // Logging off ends the process without a quit message: keep the settings, then end
            // as after Exit, with any dialog that is open closed.
            if (wp) {
                SaveSettings();
                RequestClose();
            }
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
            if (msg == taskbarCreatedMessage_ && taskbarCreatedMessage_) {
                // Also when the first add failed: this is the moment the shell can take it.
                RestoreTrayIcon();
                return 0;
            }
            return DefaultProc(msg, wp, lp);
    }
}

}  // namespace quill

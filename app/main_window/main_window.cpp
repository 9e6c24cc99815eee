// The main window's life: creation and the start-up sequence, settings, showing and hiding,
// the keyboard, the end, and the one message switch that dispatches to the parts.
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

MainWindow::MainWindow(Params& params, HookLibrary& hooks, std::wstring firstArgument)
    : params_(params), hooks_(hooks), firstArgument_(std::move(firstArgument)) {}

MainWindow::~MainWindow() {
    Shutdown();
    // The window goes before the members do: a message of its destruction (a control losing the
    // focus) must not reach a half-destroyed object.
    Destroy();
}

void MainWindow::Create() {
    // State as at creation.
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

    // The settings, applied to the window and the shared hot-key record.
    LoadSettings(params_.paths.settingsFile, params_.settings, hooks_.Params().hotKeys);
    ApplyLoadedSettings();
    trace::Mark("settings");

    // The product name is the caption, the title and what a second start looks for.
    caption_ = ReadVersionInfo().productName;
    SetWindowTextW(hwnd(), caption_.c_str());

    // From here on errors are reported through the application's handler and end the sequence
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
    // The request queue with its loader.
    service_ = std::make_unique<ServiceLink>(*this);
    PlaceIndicator();
    trace::Mark("service");

    inputPane_->SetMaxLength(kMaxInputLength);

    // Without a server the program cannot do anything.
    ReadServerList(params_.paths.serversFile, params_.servers, params_.settings.serverIndex,
                   SystemCaseFold);
    if (params_.servers.empty()) {
        MessageBoxW(hwnd(), kServerListEmpty, caption_.c_str(), MB_OK | MB_ICONERROR);
        ExitProcess(1);
    }
    // The resource and language lists; the server sends both again.
    for (const auto* file : {&params_.paths.resourcesFile, &params_.paths.languagesFile})
        if (auto error = UnreadableFile(*file)) startupErrors_.push_back(error);
    ReadResourceList(params_.paths.resourcesFile, params_.localResources, SystemDateFormat());
    ReadLanguageList(params_.paths.languagesFile, params_.languagePairs);

    // An unreadable table leaves transliteration out; said once start-up is done.
    try {
        translation_->LoadTranslitTable();
    } catch (...) {
        startupErrors_.push_back(std::current_exception());
    }
    trace::Mark("lists read");

    AddTrayIcon();
    trace::Mark("tray icon");

    // Proportional resizing only when the session starts in full mode.
    if (!actions_.Get(ids::kCmdCompact).checked) {
        int available = clientArea_.Height() - clientArea_.inset.top - clientArea_.inset.bottom -
                        toolbarPanel_.size - splitter_.size;
        paneRatio_ = available > 0 ? static_cast<float>(static_cast<double>(inputPanel_.Height()) /
                                                        available)
                                   : 0.0f;
    }

    // Where the hook library posts its notifications.
    hooks_.Params().mainWindow = static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(hwnd()));

    translation_->BuildPairList();

    // The first check runs once messages are processed.
    service_->EnableDetector();

    // Paste follows the clipboard.
    ClipboardEx& clipboard = SharedClipboard();
    clipboard.onChange = [this] { ClipboardChanged(); };
    clipboard.StartViewing();
    ClipboardChanged();
    trace::Mark("pairs and clipboard");

    // The local pages.
    std::wstring dir = params_.paths.dataDir.wstring();
    adPane_->Navigate(dir + L"ad.html");
    logoPane_->Navigate(dir + L"logo.html");
    trace::Mark("pages");

    hooks_.StartMouse();
    hooks_.StartKeyboard();
    hooksStarted_ = true;
    trace::Mark("hooks");

    if (firstArgument_ == L"showwindow") ShowMainWindow(true);

    // The button's picture for the current state, and every setting saved.
    AlwaysOnTopExecute();

    if (!startupErrors_.empty()) PostMessageW(hwnd(), WM_REPORTSTARTUPERRORS, 0, 0);
    trace::Mark("started");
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
    s.topPanelHeight = dpi_.Unscale(inputPanel_.Height());
    s.stayOnTop = heldOnTop_.value_or(actions_.Get(ids::kCmdAlwaysOnTop).checked);
    s.compactMode = actions_.Get(ids::kCmdCompact).checked;
    quill::SaveSettings(params_.paths.settingsFile, s, hooks_.Params().hotKeys);
}

bool MainWindow::TranslateAccelerator(MSG& msg) {
    if (!hwnd() || !IsChildOf(msg.hwnd, hwnd())) return false;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    const HWND compact = CompactEditor();
    const bool editor =
        msg.hwnd == inputWindow_ || msg.hwnd == outputWindow_ || (compact && msg.hwnd == compact);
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
        if (compact && msg.hwnd == compact) CopyInputFormatToCompact();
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
            if (from &&
                (from == inputWindow_ || from == outputWindow_ || from == CompactEditor())) {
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
            if (!from || from == commandToolbar_ || from == pinToolbar_ ||
                from == compactToolbar_) {
                if (actions_.Execute(LOWORD(wp))) RefreshCommands();
                return 0;
            }
            return DefaultProc(msg, wp, lp);
        }
        case WM_CONTEXTMENU: {
            HWND from = reinterpret_cast<HWND>(wp);
            HWND compact = CompactEditor();
            // The panes and the window's own background (the compact panel's too).
            if (from == inputWindow_ || from == outputWindow_ || (compact && from == compact) ||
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

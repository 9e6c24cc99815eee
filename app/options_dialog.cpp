// The Options dialog built in code on an empty dialog template, so the dialog manager gives it
// Tab, Enter (OK while enabled) and Esc (Cancel).
#include "app/options_dialog.h"

#include <shellapi.h>

#include <exception>
#include <vector>

#include "app/control_ids.h"
#include "win/application.h"
#include "win/dialog.h"
#include "win/dpi.h"
#include "win/screen.h"
#include "win/startup_shortcut.h"
#include "core/support/scope_exit.h"
#include "text/quiet_controls.h"

namespace quill {

namespace {

// Design sizes (pixels at 96 DPI).
constexpr int kClientWidth = 349, kClientHeight = 286;
constexpr COLORREF kBackground = RGB(236, 233, 216);
constexpr int kMargin = 8;
constexpr int kButtonWidth = 75, kButtonHeight = 25;
constexpr int kButtonX = kClientWidth - kMargin - kButtonWidth;
constexpr int kGroupX = kMargin, kGroupWidth = kButtonX - kMargin - 6;
constexpr int kCheckX = kGroupX + 8, kCheckWidth = kGroupWidth - 12, kCheckHeight = 17;
constexpr int kCheckStep = 20;
constexpr int kGroupHeader = 18;  // from a group's top to its first row
constexpr int kLabelWidth = 76, kEditX = kCheckX + kLabelWidth + 4;
constexpr int kEditWidth = kGroupX + kGroupWidth - 8 - kEditX;

bool BoxChecked(HWND box) { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace

OptionsDialog::OptionsDialog(OptionsHost host) : host_(std::move(host)) {}

OptionsDialog::~OptionsDialog() {
    Destroy();
    FormDestroy();
}

INT_PTR OptionsDialog::ShowModal(HWND owner) {
    // Stays on top of other windows.
    std::vector<WORD> form = DialogTemplate(
        kOptionsCaption, WS_EX_TOPMOST | WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME);
    INT_PTR result = RunModal(form, owner);
    FormDestroy();  // also when the dialog could not be created at all
    return result == IDOK ? IDOK : IDCANCEL;
}

void OptionsDialog::Close(INT_PTR result) {
    if (dialog_) End(result);
}

void OptionsDialog::End(INT_PTR result) {
    EndDialog(dialog_, result);
    // The hot keys work again as soon as the dialog is gone from the screen: its modal loop may
    // return only later, when a nested message loop (a server request) it runs in has ended.
    FormDestroy();
}

INT_PTR OptionsDialog::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_INITDIALOG:
            FormCreate();
            return FALSE;  // the focus is set
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            SetBkColor(reinterpret_cast<HDC>(wp), kBackground);
            return reinterpret_cast<INT_PTR>(background_.get());
        case WM_COMMAND: {
            const int id = LOWORD(wp);
            const HWND from = reinterpret_cast<HWND>(lp);
            if (id == IDOK) {
                // Enter with OK disabled does nothing.
                if (IsWindowEnabled(GetDlgItem(dialog_, IDOK))) OkClick();
                return TRUE;
            }
            if (id == IDCANCEL) {
                End(IDCANCEL);
                return TRUE;
            }
            if (id >= ids::kOptStartup && id <= ids::kOptTranslitTo && HIWORD(wp) == BN_CLICKED &&
                !IsQuiet(from)) {
                ParamChanged();
                return TRUE;
            }
            return FALSE;
        }
        case WM_HELP:
            OpenHelp();
            return TRUE;
        case WM_DESTROY:
            FormDestroy();
            return FALSE;
        default:
            return FALSE;
    }
}

void OptionsDialog::FormCreate() {
    // The hot keys must not fire while they are typed into the edits.
    host_.stopHooks();
    hooksStopped_ = true;

    dpi_ = DpiOf(dialog_);
    const Dpi dpi{dpi_};
    LOGFONTW lf = MessageFontAt(dpi_);
    font_.reset(CreateFontIndirectW(&lf));
    background_.reset(CreateSolidBrush(kBackground));

    RECT r{0, 0, dpi(kClientWidth), dpi(kClientHeight)};
    AdjustWindowRectForDpi(r, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)),
                           static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)), dpi_);
    // Centred on the owner (the screen without one), all of it on a monitor.
    CentreOnScreen(dialog_, GetWindow(dialog_, GW_OWNER), r.right - r.left, r.bottom - r.top);

    CreateControls();
    LoadValues();
    SetFocus(GetDlgItem(dialog_, ids::kOptStartup));
}

HWND OptionsDialog::AddControl(const wchar_t* cls, const wchar_t* text, DWORD style, int id,
                               int x, int y, int width, int height) {
    return AddDialogControl(dialog_, Dpi{dpi_}, cls, text, style, x, y, width, height, id,
                            static_cast<HFONT>(font_.get()));
}

void OptionsDialog::CreateControls() {
    // Creation order is the tab order: top to bottom, then the buttons.
    auto check = [this](int id, const wchar_t* text, int y) {
        AddControl(L"BUTTON", text, BS_AUTOCHECKBOX | WS_TABSTOP, id, kCheckX, y, kCheckWidth,
                   kCheckHeight);
    };
    auto group = [this](const wchar_t* text, int y, int height) {
        AddControl(L"BUTTON", text, BS_GROUPBOX, -1, kGroupX, y, kGroupWidth, height);
    };

    int y = kMargin;
    group(L" General ", y, kGroupHeader + 4 * kCheckStep + 5);
    check(ids::kOptStartup, L"Launch program on Windows startup", y + kGroupHeader);
    check(ids::kOptKeepLog, L"Keep translation log", y + kGroupHeader + kCheckStep);
    check(ids::kOptBothLangsInLog, L"Show both languages in log",
          y + kGroupHeader + 2 * kCheckStep);
    check(ids::kOptAutoCopy, L"Auto-copy translation to clipboard",
          y + kGroupHeader + 3 * kCheckStep);

    y += kGroupHeader + 4 * kCheckStep + 5 + 6;
    group(L" Transliterated Russian ", y, kGroupHeader + 2 * kCheckStep + 5);
    check(ids::kOptTranslitFrom, L"When translating from Russian", y + kGroupHeader);
    check(ids::kOptTranslitTo, L"When translating to Russian", y + kGroupHeader + kCheckStep);

    y += kGroupHeader + 2 * kCheckStep + 5 + 6;
    const int rowStep = HotKeyEdit::kDesignHeight + 8;
    group(L" Translator hot keys ", y, kClientHeight - kMargin - y);
    const Dpi dpi{dpi_};
    auto hotKeyRow = [&](HotKeyEdit& edit, int id, const wchar_t* label, int rowY) {
        AddControl(L"STATIC", label, SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE, -1, kCheckX, rowY,
                   kLabelWidth, HotKeyEdit::kDesignHeight);
        RECT er{dpi(kEditX), dpi(rowY), dpi(kEditX + kEditWidth),
                dpi(rowY) + dpi(HotKeyEdit::kDesignHeight)};
        edit.Create(dialog_, id, er, ES_CENTER);
        SendMessageW(edit.hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        edit.onChange = [this] { ParamChanged(); };  // eHotkeysChange
    };
    hotKeyRow(mouseHotkeys_, ids::kOptMouseHotkeys, L"Mouse click+", y + kGroupHeader + 4);
    hotKeyRow(keyboardHotkeys_, ids::kOptKeyboardHotkeys, L"Keyboard",
              y + kGroupHeader + 4 + rowStep);
    mouseHotkeys_.SetProcessKey(false);
    mouseHotkeys_.SetProcessShift(true);
    keyboardHotkeys_.SetProcessKey(true);
    keyboardHotkeys_.SetProcessShift(true);

    AddControl(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP | WS_DISABLED, IDOK,
               kButtonX, kMargin + 5, kButtonWidth, kButtonHeight);
    AddControl(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, kButtonX,
               kMargin + 5 + kButtonHeight + 6, kButtonWidth, kButtonHeight);
    SendMessageW(dialog_, DM_SETDEFID, IDOK, 0);
}

void OptionsDialog::LoadValues() {
    // Quietly, so OK stays disabled until the user changes something.
    const Settings& s = host_.settings;
    auto set = [this](int id, bool on) { SetCheckedQuiet(GetDlgItem(dialog_, id), on); };
    set(ids::kOptStartup, StartupShortcutExists(host_.shortcutName));
    set(ids::kOptBothLangsInLog, s.bothLangsInLog);
    set(ids::kOptKeepLog, s.keepLog);
    set(ids::kOptTranslitFrom, s.fromRussianAsTranslit);
    set(ids::kOptTranslitTo, s.toRussianAsTranslit);
    set(ids::kOptAutoCopy, s.copyToClipboard);
    mouseHotkeys_.SetKey(0);
    mouseHotkeys_.SetShift(host_.hotKeys[hkMouse].shift);
    keyboardHotkeys_.SetKey(host_.hotKeys[hkKeyboard].vk);
    keyboardHotkeys_.SetShift(host_.hotKeys[hkKeyboard].shift);
}

void OptionsDialog::ParamChanged() { EnableWindow(GetDlgItem(dialog_, IDOK), TRUE); }

bool OptionsDialog::Checked(int id) const { return BoxChecked(GetDlgItem(dialog_, id)); }

void OptionsDialog::OkClick() {
    // A shortcut the shell refuses must not cost the user the other settings: they are applied
    // and saved first, then the error is reported.
    std::exception_ptr shortcutError;
    try {
        const bool exists = StartupShortcutExists(host_.shortcutName);
        if (Checked(ids::kOptStartup) && !exists)
            CreateStartupShortcut(host_.shortcutName, host_.programFile);
        else if (!Checked(ids::kOptStartup) && exists)
            DeleteStartupShortcut(host_.shortcutName);
    } catch (...) {
        shortcutError = std::current_exception();
    }

    Settings& s = host_.settings;
    s.bothLangsInLog = Checked(ids::kOptBothLangsInLog);
    s.keepLog = Checked(ids::kOptKeepLog);
    s.copyToClipboard = Checked(ids::kOptAutoCopy);
    s.fromRussianAsTranslit = Checked(ids::kOptTranslitFrom);
    s.toRussianAsTranslit = Checked(ids::kOptTranslitTo);
    // The Left and Right entries are not the dialog's.
    host_.hotKeys[hkMouse] = HotKeyEntry{0, mouseHotkeys_.Shift()};
    host_.hotKeys[hkKeyboard] = HotKeyEntry{keyboardHotkeys_.Key(), keyboardHotkeys_.Shift()};
    // The dialog closes with OK even when the save fails: the values are in use already.
    ScopeExit close([this] { End(IDOK); });
    host_.saveSettings();
    if (shortcutError) std::rethrow_exception(shortcutError);
}

void OptionsDialog::FormDestroy() {
    if (!hooksStopped_) return;
    hooksStopped_ = false;
    // With whatever the hot keys now hold: after Cancel, the old ones.
    host_.startHooks();
}

void OptionsDialog::OpenHelp() {
    if (host_.helpFile.empty()) return;
    // The help viewer opens the page about this dialog; a missing viewer opens nothing.
    std::wstring topic = L"\"" + host_.helpFile + L"::/options.html\"";
    ShellExecuteW(dialog_, L"open", L"hh.exe", topic.c_str(), nullptr, SW_SHOWNORMAL);
}

}  // namespace quill

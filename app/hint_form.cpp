// The startup tip as a modeless dialog built in code; the main message loop hands it its
// dialog keys.
#include "app/hint_form.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "app/control_ids.h"
#include "win/application.h"
#include "win/dialog.h"
#include "win/dpi.h"
#include "win/screen.h"
#include "win/helpers.h"
#include "win/os_error.h"

namespace quill {

namespace {

// Design sizes (pixels at 96 DPI).
constexpr int kClientWidth = 317, kClientHeight = 148;
// kTextX = 8 + 48 + 8 = 64 and kTextWidth = 317 - 64 - 8 = 245: the text sits to the right of the
// picture.
constexpr int kPicture = 48, kMargin = 8;
constexpr int kTextX = kMargin + kPicture + 8, kTextWidth = kClientWidth - kTextX - kMargin;
// kLineWidth = 317 - 14 - 8 = 295, nearly the full width.
constexpr int kLineX = 14, kLineWidth = kClientWidth - kLineX - kMargin;
constexpr int kSeparatorTop = 108;  // the lowest it goes; long lines push it down
// kBottomRow = 148 - 108 = 40, the height kept below the separator for the check box and the Close
// button.
constexpr int kBottomRow = kClientHeight - kSeparatorTop;
// The labels without an id of their own elsewhere, and the separator.
constexpr int kTitleId = 204, kInvokeId = 205, kSeparatorId = 206;

// The %Hotkeys marker is replaced by ReplaceHotkeysPlaceholder, in any letter case.
constexpr wchar_t kKbdHotkeysText[] = L"-- select text for translation and press %Hotkeys";
constexpr wchar_t kMouseHotkeysText[] = L"-- hold %Hotkeys while selecting text with the mouse";
constexpr wchar_t kPlaceholder[] = L"%Hotkeys";

bool SameIgnoringCase(const wchar_t* a, const wchar_t* b, size_t n) {
    // Compares exactly n characters; the caller makes sure both strings have that many.
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

}  // namespace

std::wstring ReplaceHotkeysPlaceholder(const std::wstring& text, const std::wstring& value) {
    // n = 8, the length of the marker.
    const size_t n = wcslen(kPlaceholder);
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        // Matches only where at least n characters remain. Matched text is replaced and skipped
        // whole, so a value containing the marker is not expanded again; for example, "press
        // %HOTKEYS" with "Ctrl+Q" gives "press Ctrl+Q".
        if (text.size() - i >= n && SameIgnoringCase(text.c_str() + i, kPlaceholder, n)) {
            out += value;
            i += n;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Both are kept as references, so the settings and the hot-key table must outlive the form.
HintForm::HintForm(Settings& settings, const HotKeyEntry (&hotKeys)[hkCount])
    : settings_(settings), hotKeys_(hotKeys) {}

HintForm::~HintForm() { Destroy(); }

void HintForm::Show(HWND owner) {
    // The dialog is made once; later calls only refresh its texts and layout.
    if (!dialog_) {
        std::vector<WORD> form =
            DialogTemplate(kHintCaption, WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME);
        CreateModeless(form, owner);
    }
    // The texts are refreshed on each Show, so changed hot keys appear the next time the tip is
    // shown.
    FormShow();
    // The main window keeps the keyboard: a hot key's translation goes on there.
    ShowWindow(dialog_, SW_SHOWNA);
}

bool HintForm::DialogMessage(MSG& msg) {
    // Messages go nowhere while the tip is hidden or was never made.
    if (!dialog_ || !IsWindowVisible(dialog_)) return false;
    // Only messages for the tip or its children reach IsDialogMessageW, so keys meant for the main
    // window are not swallowed.
    if (msg.hwnd != dialog_ && !IsChild(dialog_, msg.hwnd)) return false;
    // true means the dialog consumed the message and the loop must not translate or dispatch it.
    return IsDialogMessageW(dialog_, &msg) != FALSE;
}

INT_PTR HintForm::HandleMessage(UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            FormCreate();
            // FALSE, because FormCreate has already put the focus on Close.
            return FALSE;
        case WM_COMMAND:
            // Close, Esc and the close box all close (hide) the tip.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                FormClose();
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

HWND HintForm::AddControl(const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x,
                          int y, int width, int height, HFONT font) {
    // A null font means the regular font; coordinates are design pixels, passed along with the
    // DPI.
    return AddDialogControl(dialog_, Dpi{dpi_}, cls, text, style, x, y, width, height, id,
                            font ? font : static_cast<HFONT>(font_.get()));
}

void HintForm::FormCreate() {
    dpi_ = DpiOf(dialog_);
    const Dpi dpi{dpi_};
    LOGFONTW lf = MessageFontAt(dpi_);
    font_.reset(CreateFontIndirectW(&lf));
    lf.lfWeight = FW_BOLD;
    boldFont_.reset(CreateFontIndirectW(&lf));

    // Centred on the owner.
    RECT r{0, 0, dpi(kClientWidth), dpi(kClientHeight)};
    AdjustWindowRectForDpi(r, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)),
                           static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)), dpi_);
    const int w = r.right - r.left, h = r.bottom - r.top;
    CentreOnScreen(dialog_, GetWindow(dialog_, GW_OWNER), w, h);

    // SS_REALSIZEIMAGE keeps the static from resizing the icon, and the SetWindowPos below gives
    // the static the scaled size.
    HWND picture = AddControl(L"STATIC", nullptr, SS_ICON | SS_REALSIZEIMAGE, -1, 8, 10,
                              kPicture, kPicture);
    // Loaded at the scaled size, so it is drawn without stretching; picture_ keeps ownership,
    // since STM_SETIMAGE does not free the icon.
    picture_.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON",
                                                 IMAGE_ICON, dpi(kPicture), dpi(kPicture),
                                                 LR_DEFAULTCOLOR)));
    SendMessageW(picture, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(picture_.get()));
    SetWindowPos(picture, nullptr, 0, 0, dpi(kPicture), dpi(kPicture),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // Placed by Layout once their texts are known.
    AddControl(L"STATIC", L"Use Quillon from within any application!", SS_LEFT | SS_NOPREFIX,
               kTitleId, kTextX, 0, kTextWidth, 16, static_cast<HFONT>(boldFont_.get()));
    AddControl(L"STATIC", L"To invoke Quillon use either method:", SS_LEFT | SS_NOPREFIX,
               kInvokeId, kTextX, 0, kTextWidth, 16);
    // Empty here; FormShow fills them with the current shortcuts.
    AddControl(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, ids::kHintKbdHotkeys, kLineX, 0, kLineWidth,
               16);
    AddControl(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, ids::kHintMouseHotkeys, kLineX, 0,
               kLineWidth, 16);
    // These three start at the design bottom, and Layout moves them down when the texts need more
    // room.
    AddControl(L"STATIC", nullptr, SS_ETCHEDHORZ, kSeparatorId, kMargin, kSeparatorTop,
               kClientWidth - 2 * kMargin, 2);
    AddControl(L"BUTTON", L"do not show this hint at startup", BS_AUTOCHECKBOX | WS_TABSTOP,
               ids::kHintDontShow, kMargin, kSeparatorTop + 12, 200, 17);
    HWND close = AddControl(L"BUTTON", L"Close", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK,
                            kClientWidth - kMargin - 75, kSeparatorTop + 8, 75, 25);
    // Close is the default button, so Enter closes the tip.
    SendMessageW(dialog_, DM_SETDEFID, IDOK, 0);
    SetFocus(close);
}

void HintForm::FormShow() {
    const HotKeyEntry& kbd = hotKeys_[hkKeyboard];
    SetDlgItemTextW(dialog_, ids::kHintKbdHotkeys,
                    ReplaceHotkeysPlaceholder(kKbdHotkeysText, ShortcutToText(kbd.vk, kbd.shift))
                        .c_str());
    // The mouse line shows only the modifier keys, passed with a zero virtual key.
    SetDlgItemTextW(dialog_, ids::kHintMouseHotkeys,
                    ReplaceHotkeysPlaceholder(kMouseHotkeysText,
                                              ShortcutToText(0, hotKeys_[hkMouse].shift))
                        .c_str());
    // Must follow the new texts, because the label heights depend on them.
    Layout();
}

void HintForm::Layout() {
    // The texts wrap where the screen's font needs it; each label is as tall as its lines.
    const Dpi dpi{dpi_};
    ScopedDC dc(dialog_);
    // y walks down the client area in device pixels.
    int y = dpi(10);
    auto place = [&](int id, int x, int width, int minTop, int gapAfter) {
        HWND c = GetDlgItem(dialog_, id);
        const int length = GetWindowTextLengthW(c);
        std::wstring text(static_cast<size_t>(length) + 1, L'\0');
        GetWindowTextW(c, text.data(), length + 1);
        // Each label is measured in its own font, so the bold title is measured bold.
        auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(c, WM_GETFONT, 0, 0));
        RECT r{0, 0, dpi(width), 0};
        {
            ScopedSelect select(dc.get(), font);
            // Measures only: with DT_WORDBREAK at a fixed width, r.bottom becomes the height of
            // the wrapped text.
            DrawTextW(dc.get(), text.c_str(), length, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        }
        // minTop keeps the hot-key lines below the picture, at 10 + 48 + 6 = 64 design pixels,
        // even when the texts above are short.
        y = std::max(y, dpi(minTop));
        SetWindowPos(c, nullptr, dpi(x), y, dpi(width), r.bottom,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        y += r.bottom + dpi(gapAfter);
    };
    place(kTitleId, kTextX, kTextWidth, 0, 4);
    place(kInvokeId, kTextX, kTextWidth, 0, 6);
    // The hot-key lines use the whole width below the picture.
    place(ids::kHintKbdHotkeys, kLineX, kLineWidth, 10 + kPicture + 6, 3);
    place(ids::kHintMouseHotkeys, kLineX, kLineWidth, 0, 6);

    // Lines longer than the design's push the bottom row, and the window's bottom, down.
    const int separator = std::max(dpi(kSeparatorTop), y);
    auto move = [&](int id, int offset) {
        HWND c = GetDlgItem(dialog_, id);
        RECT r = {};
        GetWindowRect(c, &r);
        // Converts to client coordinates; only the left edge is kept, and the top is worked out
        // again from separator.
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(c, nullptr, r.left, separator + dpi(offset), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    };
    move(kSeparatorId, 0);
    move(ids::kHintDontShow, 12);
    // The same offsets as in FormCreate: the check box 12 below the separator and Close 8 below
    // it.
    move(IDOK, 8);
    RECT client{}, window{};
    GetClientRect(dialog_, &client);
    GetWindowRect(dialog_, &window);
    // Example at 96 DPI: y ends at 120, so separator is 120 and the 148-pixel client grows by 120
    // + 40 - 148 = 12. The window only grows here; shorter texts later leave it at its size.
    const int grow = separator + dpi(kBottomRow) - client.bottom;
    if (grow > 0)
        SetWindowPos(dialog_, nullptr, 0, 0, window.right - window.left,
                     window.bottom - window.top + grow, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Grown downwards, it may now reach below the screen.
    KeepOnScreen(dialog_);
}

void HintForm::FormClose() {
    // Saved with the next save of the settings, at the latest when the program ends.
    settings_.showHint = IsDlgButtonChecked(dialog_, ids::kHintDontShow) != BST_CHECKED;
    // Hidden rather than destroyed, so that Show can reuse the same dialog.
    ShowWindow(dialog_, SW_HIDE);
}

}  // namespace quill

// The update question as a dialog built in code: the dialog manager gives it Tab, Enter, Esc and
// access keys; the controls are placed in pixels once it exists.
#include "ask_update.h"

#include <shellapi.h>

#include <vector>

#include "win/application.h"
#include "win/dialog.h"
#include "win/dpi.h"
#include "win/handle.h"
#include "win/screen.h"
#include "win/text.h"
#include "core/shell/link_filter.h"

namespace quill {

namespace {

// Client size in unscaled pixels; every position and size given to the controls is in the same
// units and is passed through dpi().
constexpr int kClientWidth = 302, kClientHeight = 117;

// doNotAsk_ carries the check box state in at construction and out after Show. font_ owns the font
// the controls use, so it lives as long as the dialog.
class AskUpdateForm : public Dialog {
public:
    explicit AskUpdateForm(bool doNotAsk) : doNotAsk_(doNotAsk) {}
    ~AskUpdateForm() override { Destroy(); }
    bool DoNotAsk() const { return doNotAsk_; }
    INT_PTR Show(HWND owner) { return RunModal(DialogTemplate(kAskUpdateCaption), owner); }

private:
    INT_PTR HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
    void Build();

    bool doNotAsk_;
    GdiHandle font_;
};

// Centred on the owner while it is on screen, else on the screen.
void PlaceForm(HWND dialog, const Dpi& dpi) {
    // The window rectangle is grown from the client size by the frame that the dialog's own styles
    // and exstyles need at this DPI. An owner that is hidden or minimised is dropped, so the box
    // is centred on the screen instead.
    RECT r{0, 0, dpi(kClientWidth), dpi(kClientHeight)};
    AdjustWindowRectForDpi(r, static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE)),
                           static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE)), dpi.dpi);
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner && (!IsWindowVisible(owner) || IsIconic(owner))) owner = nullptr;
    CentreOnScreen(dialog, owner, r.right - r.left, r.bottom - r.top);
}

void AskUpdateForm::Build() {
    HWND dialog = dialog_;
    // Laid out for the DPI the box is shown at.
    const Dpi dpi = Dpi::Of(dialog);
    LOGFONTW lf = MessageFontAt(dpi.dpi);
    font_.reset(CreateFontIndirectW(&lf));
    // If the message font cannot be created, the controls get the stock GUI font.
    auto font = font_ ? static_cast<HFONT>(font_.get())
                           : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    PlaceForm(dialog, dpi);

    HWND image = AddDialogControl(dialog, dpi, L"STATIC", nullptr, SS_ICON | SS_CENTERIMAGE, 12,
                                  12, 33, 33, -1, nullptr);
    // LR_SHARED leaves the icon to the system, so nothing here destroys it. If the program icon is
    // missing, the system question icon is used.
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON",
                                               IMAGE_ICON, dpi(32), dpi(32), LR_SHARED));
    if (!icon) icon = LoadIconW(nullptr, IDI_QUESTION);
    SendMessageW(image, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    // STM_SETICON can resize an SS_ICON control to the icon's own size, so the control is set back
    // to its 33 by 33 box here.
    SetWindowPos(image, nullptr, dpi(12), dpi(12), dpi(33), dpi(33),
                 SWP_NOZORDER | SWP_NOACTIVATE);

    AddDialogControl(dialog, dpi, L"STATIC", L"There is a new program version available.",
                     SS_LEFT, 56, 12, 236, 16, -1, font);
    AddDialogControl(dialog, dpi, L"STATIC", L"Would you like to open the download page?",
                     SS_LEFT, 56, 30, 236, 16, -1, font);
    HWND check = AddDialogControl(dialog, dpi, L"BUTTON", L"&do not ask this question again",
                                  BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 56, 52, 236, 18,
                                  kAskUpdateDoNotAskId, font);
    SendMessageW(check, BM_SETCHECK, doNotAsk_ ? BST_CHECKED : BST_UNCHECKED, 0);
    AddDialogControl(dialog, dpi, L"STATIC", nullptr, SS_ETCHEDHORZ, 8, 78, kClientWidth - 16, 2,
                     -1, nullptr);
    HWND yes = AddDialogControl(dialog, dpi, L"BUTTON", L"&Yes",
                                BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 136, 86, 75, 25, IDYES,
                                font);
    AddDialogControl(dialog, dpi, L"BUTTON", L"&No", BS_PUSHBUTTON | WS_TABSTOP, 219, 86, 75, 25,
                     IDCANCEL, font);
    // DM_SETDEFID makes Enter give IDYES even after focus moves to the check box.
    SendMessageW(dialog, DM_SETDEFID, IDYES, 0);
    SetFocus(yes);
}

INT_PTR AskUpdateForm::HandleMessage(UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            Build();
            // Returning TRUE would let the dialog manager move focus to the first tab stop,
            // replacing the SetFocus(yes) done in Build.
            return FALSE;  // focus is set
        case WM_COMMAND: {
            int id = LOWORD(wp);
            if (id != IDYES && id != IDCANCEL) break;
            // Every way out (Yes, No, Esc, close box) comes here, so the box is read once.
            doNotAsk_ = IsDlgButtonChecked(dialog_, kAskUpdateDoNotAskId) == BST_CHECKED;
            EndDialog(dialog_, id == IDYES ? IDYES : IDCANCEL);
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace

// The check box starts ticked when askUpdate is false. Any other result from Show, such as a
// failed dialog, leaves askUpdate as it was and still reports IDCANCEL.
int ShowAskUpdateForm(HWND owner, bool& askUpdate) {
    AskUpdateForm form(!askUpdate);
    const INT_PTR result = form.Show(owner);
    if (result == IDYES || result == IDCANCEL) askUpdate = !form.DoNotAsk();
    return result == IDYES ? IDYES : IDCANCEL;
}

int AskForUpdate(HWND owner, bool& askUpdate) {
    // IDNO tells the caller the question was not shown, which is different from the IDCANCEL an
    // answer of No gives.
    if (!askUpdate) return IDNO;
    return ShowAskUpdateForm(owner, askUpdate);
}

void OpenDownloadPage(HWND owner, const std::string& url) {
    // A URL that fails the web link rule is dropped without any message. Otherwise it is widened
    // from ANSI before the shell opens it.
    if (!IsOpenableLink(url, LinkSchemes::kWeb)) return;
    ShellExecuteW(owner, L"open", AnsiToWide(url).c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

}  // namespace quill

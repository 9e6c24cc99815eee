// The About box as a dialog built in code, so the dialog manager gives it Tab, Enter, Esc and
// access keys; and the link label, a small window class of our own.
#include "app/about_box.h"

#include <shellapi.h>
#include <windowsx.h>

#include "app/control_ids.h"
#include "win/application.h"
#include "win/dialog.h"
#include "win/dpi.h"
#include "win/screen.h"
#include "win/text.h"
#include "win/version_info.h"
#include "core/shell/link_filter.h"

namespace quill {

namespace {

// Design sizes in pixels at 96 DPI; FormCreate and AddLink scale each one through dpi_ before it
// reaches a window.
constexpr int kClientWidth = 296, kClientHeight = 224;
// The link colour stays the same whether or not the mouse is over the label; hovering changes only
// the font.
constexpr COLORREF kLinkColor = RGB(0, 0, 255);
// Each label and link row is this tall; rows in FormCreate are 16 to 22 design pixels apart, so
// neighbouring rows never overlap.
constexpr int kLineHeight = 16;
// Labels start at kLabelX and links at kLinkX; each label is kLinkX - kLabelX - 4 = 74 design
// pixels wide, which leaves a 4-pixel gap before its link.
constexpr int kLabelX = 20, kLinkX = 98, kLinkWidth = 180;

// Every fixed text is drawn with SS_NOPREFIX or by a UrlLabel, which uses DT_NOPREFIX, so an
// ampersand in any of them shows as written.
constexpr wchar_t kRights[] = L"Copyright \u00A9 2026 Quillon Software";
constexpr wchar_t kMakerSite[] = L"https://www.quillon-software.example/";
constexpr wchar_t kPartnerName[] = L"Apertium machine translation";
constexpr wchar_t kPartnerSite[] = L"https://www.apertium.org/";
constexpr wchar_t kPartnerNote[] = L"free/open-source software";
constexpr wchar_t kPartnerRights[] = L"Apertium \u00A9 the Apertium project, GNU GPL";
constexpr wchar_t kReserved[] = L"All rights reserved.";

// The address without its scheme and closing slash, as users read it.
std::wstring ShownAddress(std::wstring url) {
    for (const wchar_t* scheme : {L"https://", L"http://"}) {
        if (url.rfind(scheme, 0) == 0) url.erase(0, wcslen(scheme));
    }
    if (!url.empty() && url.back() == L'/') url.pop_back();
    return url;
}

}  // namespace

// ---- UrlLabel

void UrlLabel::Create(HWND parent, int id, const std::wstring& text, int x, int y, int width,
                      int height, HFONT font) {
    // Runs for each label created; the class gets the hand cursor and the dialog face colour as
    // its background.
    RegisterClass(kClassName, 0, nullptr, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                  LoadCursorW(nullptr, IDC_HAND));
    // Every label is a tab stop. The id goes in the menu slot, as child windows require, so that
    // GetDlgCtrlID in Click can name the label to its parent.
    Window::Create(0, kClassName, text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, y, width,
                   height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)));
    // Called only once the window exists, because SetFont invalidates hwnd().
    SetFont(font);
}

void UrlLabel::SetFont(HFONT font) {
    // font_ is the caller's font and is never freed here; only the underlined copy belongs to the
    // label.
    font_ = font;
    // The old underlined copy is released first. With a null font, or a failed GetObjectW, no copy
    // remains and Paint falls back to font_.
    underlined_.reset();
    LOGFONTW lf{};
    if (font && GetObjectW(font, sizeof lf, &lf)) {
        lf.lfUnderline = TRUE;
        underlined_.reset(CreateFontIndirectW(&lf));
    }
    // TRUE asks for an erase, but WM_ERASEBKGND is answered without erasing; Paint fills the whole
    // client area itself.
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void UrlLabel::Click() {
    HWND parent = GetParent(hwnd());
    // The parent is told of the click before anything is opened, and even when the filter below
    // rejects the address.
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd()), STN_CLICKED),
                 reinterpret_cast<LPARAM>(hwnd()));
    // Only web and mail addresses: a link must never start a program.
    if (!IsOpenableLink(ToU16(url_), LinkSchemes::kWebAndMail)) return;
    ShellExecuteW(parent, L"open", url_.c_str(), L"", L"", SW_SHOWNORMAL);
}

void UrlLabel::Paint() {
    ScopedPaint paint(hwnd());
    HDC dc = paint.get();
    RECT r;
    GetClientRect(hwnd(), &r);
    // The background is filled here because WM_ERASEBKGND does nothing.
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    // The underlined font is used only while the mouse is over the label and only when the copy
    // could be made.
    HFONT f = hover_ && underlined_ ? static_cast<HFONT>(underlined_.get()) : font_;
    ScopedSelect select(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kLinkColor);
    // Reads the text with room for the terminator, then drops that terminator from the string.
    int length = GetWindowTextLengthW(hwnd());
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(hwnd(), text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    RECT textRect = r;
    // This pass only measures: DT_CALCRECT sets textRect.right to the width of the text, so the
    // focus rectangle hugs the text rather than the whole label.
    DrawTextW(dc, text.c_str(), length, &textRect,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_CALCRECT);
    // The measured height is discarded and the text is drawn in the client's full height, at the
    // top, since no vertical-centring flag is given.
    textRect.bottom = r.bottom;
    textRect.top = r.top;
    DrawTextW(dc, text.c_str(), length, &textRect,
              DT_SINGLELINE | DT_NOPREFIX | DT_LEFT | DT_END_ELLIPSIS);
    if (GetFocus() == hwnd()) {
        // The focus rectangle is cut to the label, so text wider than the control still gets a
        // closed frame.
        if (textRect.right > r.right) textRect.right = r.right;
        DrawFocusRect(dc, &textRect);
    }
}

LRESULT UrlLabel::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT:
            Paint();
            return 0;
        case WM_ERASEBKGND:
            return 1;  // painted whole in WM_PAINT
        case WM_SETFONT:
            // Dialog code sets fonts with WM_SETFONT; sending that to SetFont also rebuilds the
            // underlined copy.
            SetFont(reinterpret_cast<HFONT>(wp));
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(font_);
        case WM_MOUSEMOVE:
            // Tracking is armed once per entry. hover_ stays true until WM_MOUSELEAVE clears it,
            // and the next move arms tracking again.
            if (!hover_) {
                hover_ = true;
                TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hwnd(), 0};
                TrackMouseEvent(&tme);
                InvalidateRect(hwnd(), nullptr, FALSE);
            }
            return 0;
        case WM_MOUSELEAVE:
            hover_ = false;
            InvalidateRect(hwnd(), nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
            // Capture keeps WM_LBUTTONUP coming here even when the button is released outside the
            // label.
            pressed_ = true;
            SetCapture(hwnd());
            return 0;
        case WM_LBUTTONUP: {
            // A button-up without a press on this label, such as a press that began elsewhere,
            // does nothing.
            if (!pressed_) return 0;
            pressed_ = false;
            ReleaseCapture();
            RECT r;
            GetClientRect(hwnd(), &r);
            POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            // A release inside the client area counts as a click; dragging off the label and
            // releasing cancels it.
            if (PtInRect(&r, pt)) Click();
            return 0;
        }
        case WM_CAPTURECHANGED:
            // If another window takes the capture, the press is cancelled and the later button-up
            // is ignored.
            pressed_ = false;
            return 0;
        case WM_GETDLGCODE: {
            // Enter opens the focused link instead of pressing the dialog's default button.
            auto* m = reinterpret_cast<const MSG*>(lp);
            // Only Enter key-downs are claimed, so Tab, Esc and the arrow keys still move through
            // the dialog.
            if (m && m->message == WM_KEYDOWN && m->wParam == VK_RETURN) return DLGC_WANTMESSAGE;
            return 0;
        }
        case WM_KEYDOWN:
            // Bit 30 of lp is the key's previous state and is set on auto-repeat, so holding Enter
            // or Space opens the link only once.
            if ((wp == VK_RETURN || wp == VK_SPACE) && !(lp & (1 << 30))) Click();
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
            // Repaints so that the focus rectangle appears or disappears.
            InvalidateRect(hwnd(), nullptr, FALSE);
            return 0;
        default:
            return DefaultProc(msg, wp, lp);
    }
}

// ---- AboutBox

AboutBox::AboutBox() = default;
AboutBox::~AboutBox() = default;

INT_PTR AboutBox::ShowModal(HWND owner) {
    std::vector<WORD> form = DialogTemplate(kAboutCaption);
    return RunModal(form, owner);
}

void AboutBox::Close(INT_PTR result) {
    // Guarded by dialog_, so a call when there is no dialog window does nothing.
    if (dialog_) EndDialog(dialog_, result);
}

INT_PTR AboutBox::HandleMessage(UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            FormCreate();
            return FALSE;  // the focus is set
        case WM_PAINT: {
            ScopedPaint paint(dialog_);
            // Only the raised frame around panel_ is drawn here; the child controls paint
            // themselves. panel_ is in device pixels for the DPI set in FormCreate.
            RECT r = panel_;
            DrawEdge(paint.get(), &r, BDR_RAISEDINNER, BF_RECT);
            return TRUE;
        }
        case WM_COMMAND:
            // OK is also the cancel button: Enter, Esc, the close box and OK all answer OK.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                EndDialog(dialog_, IDOK);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

HWND AboutBox::AddStatic(const wchar_t* text, DWORD align, int x, int y, int width, int id,
                         HFONT font) {
    // Coordinates stay in design pixels here and are passed to AddDialogControl together with
    // dpi_. A null font means the box's regular font, and the default id -1 is for labels that are
    // never looked up.
    return AddDialogControl(dialog_, dpi_, L"STATIC", text, align, x, y, width, kLineHeight, id,
                            font ? font : static_cast<HFONT>(font_.get()));
}

UrlLabel& AboutBox::AddLink(const std::wstring& text, std::wstring url, int x, int y, int width,
                            int id) {
    // Unlike AddStatic, this scales its own coordinates. The label object is kept in links_, so it
    // lives as long as the AboutBox.
    auto link = std::make_unique<UrlLabel>(std::move(url));
    link->Create(dialog_, id, text, dpi_(x), dpi_(y), dpi_(width), dpi_(kLineHeight),
                 static_cast<HFONT>(font_.get()));
    links_.push_back(std::move(link));
    return *links_.back();
}

void AboutBox::FormCreate() {
    // Design sizes are at 96 DPI; the box is laid out for the DPI it is shown at.
    dpi_ = Dpi::Of(dialog_);
    // Both fonts come from the system message font at the box's DPI; the bold one differs only in
    // weight and is used for the product line.
    LOGFONTW lf = MessageFontAt(dpi_.dpi);
    font_.reset(CreateFontIndirectW(&lf));
    lf.lfWeight = FW_BOLD;
    boldFont_.reset(CreateFontIndirectW(&lf));

    // 296 x 224 client pixels at 96 DPI, centred on the screen.
    RECT r{0, 0, dpi_(kClientWidth), dpi_(kClientHeight)};
    // Turns the wanted client size into a window size, using the dialog's real styles at that DPI,
    // so the client area rather than the whole window gets the design size.
    AdjustWindowRectForDpi(r, static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_STYLE)),
                           static_cast<DWORD>(GetWindowLongPtrW(dialog_, GWL_EXSTYLE)), dpi_.dpi);
    int w = r.right - r.left, h = r.bottom - r.top;
    CentreOnScreen(dialog_, nullptr, w, h);
    // panel_ is the frame drawn in WM_PAINT: 8 design pixels in from the left, top and right, down
    // to 184, above the OK button at 192.
    panel_ = RECT{dpi_(8), dpi_(8), dpi_(kClientWidth - 8), dpi_(184)};

    VersionInfo info = ReadVersionInfo();
    // Example: name "X", version "1.2" and build "34" give "X  ver 1.2 build 34", with two spaces
    // after the name.
    std::wstring product = info.productName + L"  ver " + info.version + L" build " + info.build;
    // inner = 296 - 32 = 264, so the centred lines run from x 16 to 280, 16 pixels in from each
    // side.
    const int inner = kClientWidth - 32;
    // Tab order follows creation order: the links, then OK.
    AddStatic(product.c_str(), SS_CENTER | SS_NOPREFIX, 16, 16, inner, ids::kAboutProductLine,
              static_cast<HFONT>(boldFont_.get()));
    AddStatic(kRights, SS_CENTER | SS_NOPREFIX, 16, 34, inner);

    // The ampersand makes E an access key. A static is not a tab stop, so Alt+E moves the focus to
    // the next tab stop, the mail link created just after it.
    AddStatic(L"&E-Mail:", SS_LEFT, kLabelX, 56, kLinkX - kLabelX - 4);
    AddLink(info.email, BuildMailtoLink(info, false), kLinkX, 56, kLinkWidth, ids::kAboutEmail);

    AddStatic(L"&WWW:", SS_LEFT, kLabelX, 74, kLinkX - kLabelX - 4);
    // The links after the mail link take consecutive ids starting from kAboutEmail.
    AddLink(ShownAddress(info.www), info.www, kLinkX, 74, kLinkWidth, ids::kAboutEmail + 1);
    // A second web link with no label of its own, in the row under the WWW label.
    AddLink(ShownAddress(kMakerSite), kMakerSite, kLinkX, 90, kLinkWidth, ids::kAboutEmail + 2);

    AddStatic(L"&Translation:", SS_LEFT, kLabelX, 112, kLinkX - kLabelX - 4);
    AddLink(kPartnerName, kPartnerSite, kLinkX, 112, kLinkWidth, ids::kAboutEmail + 3);
    AddStatic(kPartnerNote, SS_LEFT | SS_NOPREFIX, kLinkX, 128, kLinkWidth);

    AddStatic(kPartnerRights, SS_CENTER | SS_NOPREFIX, 16, 148, inner);
    AddStatic(kReserved, SS_CENTER | SS_NOPREFIX, 16, 164, inner);

    // Made directly rather than through AddDialogControl, with WS_GROUP so it starts a new group
    // after the links. x = (296 - 75) / 2 = 110 design pixels, which centres it.
    HWND ok = CreateWindowExW(0, L"BUTTON", L"OK",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON,
                              dpi_((kClientWidth - 75) / 2), dpi_(192), dpi_(75), dpi_(25),
                              dialog_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)),
                              GetModuleHandleW(nullptr), nullptr);
    SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
    // Enter presses OK, except when a link has the focus and claims Enter through WM_GETDLGCODE.
    SendMessageW(dialog_, DM_SETDEFID, IDOK, 0);
    SetFocus(ok);
}

}  // namespace quill

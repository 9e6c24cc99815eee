// Rich edit panes. Pastes reach us two ways: Windows asks the OLE callback's QueryAcceptData,
// while Wine's control never does and Wine's Ctrl+V sends no WM_PASTE, so the paste keys and
// messages are caught in the subclass too; both end in InterceptPaste, and the control's own
// import never runs, so a paste is handled once on either system.
#include "text/rich_edit.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "win/application.h"
#include "win/handle.h"
#include "win/os_error.h"
#include "win/subclass.h"
#include "win/text.h"
#include "core/support/error.h"
#include "core/support/scope_exit.h"
#include "core/text/blanks.h"
#include "core/text/text_cut.h"

namespace quill {

namespace {

// {00020D03-0000-0000-C000-000000000046}
constexpr GUID kIidRichEditOleCallback = {
    0x00020D03, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// No maximum: the control's own default (32K on Windows) would stop the log growing.
constexpr LPARAM kUnlimited = 0x7FFFFFF0;

// Copies at most the block's size, so data without a terminator cannot run past it.
template <typename Char>
bool ReadGlobalText(IDataObject* data, CLIPFORMAT format, std::basic_string<Char>& text) {
    // Cleared first, so the text is empty whenever false is returned or the data cannot be read.
    text.clear();
    ComPtr<IEnumFORMATETC> formats;
    if (!data || FAILED(data->EnumFormatEtc(DATADIR_GET, formats.GetAddressOf())) || !formats)
        return false;
    FORMATETC fe{};
    ULONG got = 0;
    bool offered = false;
    while (formats->Next(1, &fe, &got) == S_OK && got == 1) {
        // fe.ptd is set to null and its pointer handed to TaskMemory, so the FORMATETC later
        // passed to GetData carries no target device.
        TaskMemory target(std::exchange(fe.ptd, nullptr));  // not needed
        if (fe.cfFormat == format) {
            offered = true;
            break;
        }
    }
    if (!offered) return false;
    // Only an HGLOBAL medium is asked for, the only kind read below.
    fe.tymed = TYMED_HGLOBAL;
    STGMEDIUM medium{};
    // Offered but unreadable returns true with empty text, which the caller can tell apart from a
    // format not offered.
    if (FAILED(data->GetData(&fe, &medium))) return true;
    ScopeExit release([&medium] { ReleaseStgMedium(&medium); });
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal) {
        ScopedGlobalLock<const Char> p(medium.hGlobal);
        if (p.get()) {
            // The count of whole units bounds the terminator search; a 7-byte block of wchar_t
            // gives 3 units.
            const SIZE_T count = GlobalSize(medium.hGlobal) / sizeof(Char);
            SIZE_T n = 0;
            while (n < count && p.get()[n]) ++n;
            text.assign(p.get(), n);
        }
    }
    return true;
}

// Same buffer viewed as char16_t; both types are 16-bit UTF-16 units on Windows.
std::u16string_view U16(std::wstring_view text) {
    return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

// Cuts to `room` units without splitting a character (surrogate pair, letter and marks, ...).
void CutTo(std::wstring& text, int room) {
    // Negative room counts as 0 and empties the text.
    text.resize(CutLength(U16(text), size_t(std::max(room, 0))));
}

// The control keeps a line break as one CR; LF alone would be lost on the way in.
std::wstring NormalizeLineBreaks(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF counts as one break: the CR is skipped and the LF becomes CR, so "a\r\nb\nc" gives
        // "a\rb\rc"; a lone CR stays.
        if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
        out += text[i] == L'\n' ? L'\r' : text[i];
    }
    return out;
}

// Bytes of value 32 or less are dropped from both ends: spaces and control bytes such as CR, LF or
// a stray terminator.
std::string TrimControlBytes(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return std::string(s.substr(b, e - b));
}

}  // namespace

bool GetDataObjectText(IDataObject* data, CLIPFORMAT format, std::string& text) {
    return ReadGlobalText(data, format, text);
}

bool GetDataObjectTextW(IDataObject* data, CLIPFORMAT format, std::wstring& text) {
    return ReadGlobalText(data, format, text);
}

std::wstring TrimPastedBlanks(std::wstring_view text) {
    const std::u16string_view kept = TrimBlanksView(U16(text));
    return std::wstring(reinterpret_cast<const wchar_t*>(kept.data()), kept.size());
}

// ---- QuietRichEdit ----

QuietRichEdit::~QuietRichEdit() {
    // WindowGone clears hwnd_ on WM_NCDESTROY, so a window destroyed elsewhere is not destroyed
    // again here.
    if (hwnd_) DestroyWindow(hwnd_);
}

const wchar_t* QuietRichEdit::ClassName() {
    // Chosen once per process: RICHEDIT50W when msftedit.dll loads, otherwise RichEdit20W; if
    // neither class exists, CreateWindowFor throws.
    static const wchar_t* cls = [] {
        if (LoadLibraryW(L"msftedit.dll")) return L"RICHEDIT50W";
        LoadLibraryW(L"riched20.dll");
        return L"RichEdit20W";
    }();
    return cls;
}

HWND QuietRichEdit::CreateWindowFor(HWND parent, int id, DWORD style, DWORD exStyle) {
    // For a child window the menu parameter carries the control ID.
    HWND h = CreateWindowExW(exStyle, ClassName(), L"", WS_CHILD | style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    if (!h) throw OsError::Last("CreateWindowEx");
    return h;
}

// Calls nest by count: only the first quiet call opens a QuietScope, saves the event mask and
// masks out ENM_CHANGE, and only the matching last unquiet restores the mask; unquiet at 0 does
// nothing, and with no window only the count moves.
void QuietRichEdit::SetQuiet(bool quiet) {
    if (quiet) {
        if (quiet_++ == 0 && hwnd_) {
            quietScope_.emplace(hwnd_);
            savedMask_ = SendMessageW(hwnd_, EM_GETEVENTMASK, 0, 0);
            SendMessageW(hwnd_, EM_SETEVENTMASK, 0, savedMask_ & ~ENM_CHANGE);
        }
    } else if (quiet_ > 0 && --quiet_ == 0 && hwnd_) {
        SendMessageW(hwnd_, EM_SETEVENTMASK, 0, savedMask_);
        quietScope_.reset();
    }
}

// At window destruction the scope is dropped, the count reset and the handle forgotten, so later
// calls find no window.
void QuietRichEdit::WindowGone() {
    quietScope_.reset();
    quiet_ = 0;
    hwnd_ = nullptr;
}

void QuietRichEdit::MarkModified() {
    // A change made while quiet does not mark the pane modified.
    if (hwnd_ && !quiet()) SendMessageW(hwnd_, EM_SETMODIFY, TRUE, 0);
}

// ---- the OLE callback ----

class RichEditOleCallback : public IRichEditOleCallback {
public:
    explicit RichEditOleCallback(LangRichEdit* owner) : owner_(owner) {}
    // The control may keep its reference after the owner goes; once detached, QueryAcceptData
    // reaches no owner.
    void Detach() { owner_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kIidRichEditOleCallback)) {
            *out = static_cast<IRichEditOleCallback*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    // The last Release deletes the object; the private destructor leaves no other way to destroy
    // it.
    STDMETHODIMP_(ULONG) Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }

    STDMETHODIMP GetNewStorage(LPSTORAGE* storage) override {
        if (storage) *storage = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetInPlaceContext(LPOLEINPLACEFRAME* frame, LPOLEINPLACEUIWINDOW* doc,
                                   LPOLEINPLACEFRAMEINFO) override {
        if (frame) *frame = nullptr;
        if (doc) *doc = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP ShowContainerUI(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInsertObject(LPCLSID, LPSTORAGE, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteObject(LPOLEOBJECT) override { return E_NOTIMPL; }
    // Always S_FALSE: the control never imports data itself.
    STDMETHODIMP QueryAcceptData(LPDATAOBJECT data, CLIPFORMAT*, DWORD reco, WINBOOL really,
                                 HGLOBAL) override {
        try {
            // Exceptions must not cross the COM boundary, so they are handled here.
            if (owner_) owner_->InterceptPaste(data, reco, really != FALSE);
        } catch (...) {
            HandleCurrentException();
        }
        return S_FALSE;
    }
    STDMETHODIMP ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(CHARRANGE*, DWORD, LPDATAOBJECT* data) override {
        if (data) *data = nullptr;
        return E_NOTIMPL;
    }
    // As a drop target the pane takes nothing; as a drag source it behaves as usual.
    STDMETHODIMP GetDragDropEffect(WINBOOL drag, DWORD, LPDWORD effect) override {
        if (drag || !effect) return E_NOTIMPL;
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
    STDMETHODIMP GetContextMenu(WORD, LPOLEOBJECT, CHARRANGE*, HMENU* menu) override {
        if (menu) *menu = nullptr;
        return E_NOTIMPL;
    }

private:
    virtual ~RichEditOleCallback() = default;
    LONG refs_ = 0;
    LangRichEdit* owner_;
};

// ---- LangRichEdit ----

LangRichEdit::LangRichEdit() : callback_(new RichEditOleCallback(this)) {}

LangRichEdit::~LangRichEdit() {
    // Destroy the window while this object can still answer its messages.
    if (hwnd_) DestroyWindow(hwnd_);
    // Detached only after the window is gone, so nothing reaches a destroyed owner through the
    // callback.
    callback_->Detach();
}

IRichEditOleCallback* LangRichEdit::oleCallback() const noexcept { return callback_.Get(); }

void LangRichEdit::Create(HWND parent, int id, DWORD style, DWORD exStyle, const wchar_t* face,
                          int points) {
    hwnd_ = CreateWindowFor(parent, id, style, exStyle);
    Attach(hwnd_);
    SendMessageW(hwnd_, EM_SETOLECALLBACK, 0,
                 reinterpret_cast<LPARAM>(static_cast<IRichEditOleCallback*>(callback_.Get())));
    // 20 twips per point: 10 points gives 200.
    SetFont(nullptr, face, points * 20);
    // Applies a limit set before the window existed.
    SetMaxLength(maxLength_);
}

void LangRichEdit::SetFont(HFONT font, const wchar_t* face, int heightTwips) {
    if (font) SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The control's own default is bold "System" on some systems: set every attribute.
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_FACE | CFM_SIZE | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT |
                CFM_CHARSET | CFM_COLOR;
    // With these mask bits, CFE_AUTOCOLOR as the only effect clears bold, italic, underline and
    // strikeout and lets the colour follow the system text colour.
    cf.dwEffects = CFE_AUTOCOLOR;
    cf.yHeight = heightTwips;
    cf.bCharSet = DEFAULT_CHARSET;
    // A longer face name is truncated to LF_FACESIZE units, terminator included.
    lstrcpynW(cf.szFaceName, face, LF_FACESIZE);
    QuietRichEditScope quiet(*this);
    SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    // SCF_ALL formats the text present; SCF_DEFAULT sets the format for text entered later.
    SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
}

void LangRichEdit::SetMaxLength(int units) {
    // Zero or negative means no limit; the control then gets kUnlimited rather than its own
    // default.
    maxLength_ = units > 0 ? units : 0;
    if (hwnd_) SendMessageW(hwnd_, EM_EXLIMITTEXT, 0, maxLength_ ? maxLength_ : kUnlimited);
}

int LangRichEdit::TextLength() const {
    // Code page 1200 is UTF-16, so the exact length is counted in UTF-16 units.
    GETTEXTLENGTHEX gtl{GTL_NUMCHARS | GTL_PRECISE, 1200};
    return static_cast<int>(
        SendMessageW(hwnd_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gtl), 0));
}

// Returns empty with no window, no OLE interface or an empty range; otherwise the text is taken
// from the control's clipboard data object for that range.
std::wstring LangRichEdit::GetTextW(bool selectionOnly) const {
    ComPtr<IRichEditOle> ole;
    if (!hwnd_ ||
        !SendMessageW(hwnd_, EM_GETOLEINTERFACE, 0, reinterpret_cast<LPARAM>(ole.GetAddressOf())) ||
        !ole)
        return {};
    CHARRANGE range{0, 0};
    if (selectionOnly)
        SendMessageW(hwnd_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    else
        range.cpMax = TextLength();  // Wine's data object faults on cpMax = -1
    ComPtr<IDataObject> data;
    std::wstring text;
    if (range.cpMax > range.cpMin &&
        SUCCEEDED(ole->GetClipboardData(&range, RECO_COPY, data.GetAddressOf())) && data)
        GetDataObjectTextW(data.Get(), CF_UNICODETEXT, text);
    return text;
}

void LangRichEdit::SetTextW(bool replaceSelection, std::wstring_view text) {
    const std::wstring s(text);
    // Replacing the selection keeps the step on the undo stack; a whole replace uses the default
    // flags; 1200 marks the text as UTF-16.
    SETTEXTEX st{replaceSelection ? DWORD(ST_SELECTION | ST_KEEPUNDO) : DWORD(ST_DEFAULT), 1200};
    SendMessageW(hwnd_, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                 reinterpret_cast<LPARAM>(s.c_str()));
    MarkModified();
}

namespace {
struct RtfSource {
    const std::string* rtf;
    size_t pos;
};

// Called repeatedly by EM_STREAMIN; each call copies at most `size` bytes from pos and advances
// it, and a read of 0 bytes ends the stream.
DWORD CALLBACK ReadRtf(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read) {
    auto* src = reinterpret_cast<RtfSource*>(cookie);
    const size_t n = std::min(size_t(size), src->rtf->size() - src->pos);
    memcpy(buffer, src->rtf->data() + src->pos, n);
    src->pos += n;
    *read = LONG(n);
    return 0;
}
}  // namespace

void LangRichEdit::LoadRtf(const std::string& rtf, bool selection) {
    // Empty RTF clears the pane for a whole load and leaves it alone for a selection load.
    if (rtf.empty()) {
        if (!selection) SetTextW(false, L"");
        return;
    }
    RtfSource src{&rtf, 0};
    EDITSTREAM es{reinterpret_cast<DWORD_PTR>(&src), 0, &ReadRtf};
    SendMessageW(hwnd_, EM_STREAMIN, SF_RTF | (selection ? SFF_SELECTION : 0),
                 reinterpret_cast<LPARAM>(&es));
    if (es.dwError) throw Error("Cannot load RTF text (" + std::to_string(es.dwError) + ")");
    MarkModified();
}

int LangRichEdit::RoomFor(CHARRANGE selection) const {
    // No limit gives INT_MAX room.
    if (!maxLength_) return INT_MAX;
    // The selection the paste replaces makes room.
    const int kept = TextLength() - (selection.cpMax - selection.cpMin);
    return std::max(0, maxLength_ - kept);
}

void LangRichEdit::InterceptPaste(IDataObject* data, DWORD reco, bool really) {
    // Only a real paste into a writable pane goes on; a query with really false, a drop or a drag
    // returns at once.
    if (!hwnd_ || !really || !data) return;
    if (GetWindowLongW(hwnd_, GWL_STYLE) & ES_READONLY) return;
    if (reco == RECO_DROP || reco == RECO_DRAG) return;  // nothing is ever dropped in

    std::string ansi;
    std::wstring text;
    // Both are read up front; the ANSI text is the fallback when there is neither Unicode text nor
    // RTF.
    GetDataObjectText(data, CF_TEXT, ansi);
    GetDataObjectTextW(data, CF_UNICODETEXT, text);
    if (text.empty()) {
        // Registered once; the same name always gives the same format.
        static const CLIPFORMAT rtfFormat =
            static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"Rich Text Format"));
        std::string rtf;
        // The RTF goes whole to onRtfPaste through pendingRtf_, without the line break, blank or
        // length handling given to plain text.
        if (GetDataObjectText(data, rtfFormat, rtf)) {
            pendingRtf_ = std::move(rtf);
            if (onRtfPaste) onRtfPaste(*this, std::wstring());
            return;
        }
        text = AnsiToWide(TrimControlBytes(ansi));
    }
    // Line breaks are normalized, end blanks trimmed, then the text cut to the room the limit
    // leaves.
    text = TrimPastedBlanks(NormalizeLineBreaks(text));
    CHARRANGE sel{};
    SendMessageW(hwnd_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    CutTo(text, RoomFor(sel));
    // Nothing is inserted when no room is left.
    if (text.empty()) return;

    pendingText_ = std::move(text);
    // The format at the insertion point is captured now, before the insert moves the selection;
    // link and protected are left out of the mask so the run does not take them.
    pendingFormat_ = CHARFORMAT2W{};
    pendingFormat_.cbSize = sizeof pendingFormat_;
    SendMessageW(hwnd_, EM_GETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(&pendingFormat_));
    pendingFormat_.dwMask &= ~(CFM_LINK | CFM_PROTECTED);
    // Later, so that the control has finished the paste request that brought us here.
    PostMessageW(hwnd_, WM_DEFERREDINSERT, 0, 0);
}

void LangRichEdit::PasteFromClipboard() {
    ComPtr<IDataObject> data;
    // A failed or empty clipboard read does nothing.
    if (FAILED(OleGetClipboard(data.GetAddressOf())) || !data) return;
    InterceptPaste(data.Get(), RECO_PASTE, true);
}

void LangRichEdit::DeferredInsert() {
    if (pendingText_.empty()) return;
    // The pending text is taken before inserting, so a second posted message finds nothing to do.
    const std::wstring text = std::move(pendingText_);
    pendingText_.clear();
    CHARRANGE sel{};
    SendMessageW(hwnd_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    // kept is the length outside the replaced selection: 10 units with 4..6 selected and 3
    // inserted give kept 8, length 11, run 4..7.
    const int kept = TextLength() - (sel.cpMax - sel.cpMin);
    SetTextW(true, text);
    // The inserted run takes the formatting of the insertion point, whatever it brought.
    CHARRANGE run{sel.cpMin, sel.cpMin + (TextLength() - kept)};
    SendMessageW(hwnd_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&run));
    SendMessageW(hwnd_, EM_SETCHARFORMAT, SCF_SELECTION,
                 reinterpret_cast<LPARAM>(&pendingFormat_));
    // The caret ends after the inserted run.
    run.cpMin = run.cpMax;
    SendMessageW(hwnd_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&run));
}

// Runs after the control has made a change, trimming the text back to maxLength_ when it grew past
// it.
void LangRichEdit::EnforceMaxLength(int lengthBefore, CHARRANGE selectionBefore, bool wholeText) {
    const int length = TextLength();
    if (!maxLength_ || length <= maxLength_) return;
    // A whole-text change simply loses everything past the limit.
    CHARRANGE cut{maxLength_, length};
    if (!wholeText) {
        // Cut the end of what was just inserted, not text that was there before.
        const int kept = lengthBefore - (selectionBefore.cpMax - selectionBefore.cpMin);
        // Limit 10, 8 units before with 3..5 selected, 13 after: kept 6, the insert ends at 3 + 7
        // = 10, and the cut runs from max(3, 10 - 3) = 7 to 10.
        cut.cpMax = selectionBefore.cpMin + (length - kept);
        cut.cpMin = std::max<LONG>(selectionBefore.cpMin, cut.cpMax - (length - maxLength_));
    }
    if (cut.cpMin > 0) {
        // Back to where no character splits; a boundary depends on a few units either side.
        constexpr LONG kLookBack = 256;
        const LONG from = std::max<LONG>(0, cut.cpMin - kLookBack);
        // Reads from up to 256 units before the cut point to at most two past it, never past the
        // cut's end; the extra unit takes the terminator.
        std::wstring around(size_t(std::min<LONG>(cut.cpMax, cut.cpMin + 2) - from) + 1, L'\0');
        TEXTRANGEW tr{{from, from + LONG(around.size()) - 1}, around.data()};
        const LRESULT got = SendMessageW(hwnd_, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
        around.resize(size_t(std::max<LRESULT>(got, 0)));
        const LONG floor = wholeText ? 0 : selectionBefore.cpMin;  // text that was there stays
        // CutLength moves the cut point back to a character boundary, but never below the floor.
        cut.cpMin = std::max<LONG>(
            floor, from + LONG(CutLength(U16(around), size_t(cut.cpMin - from))));
    }
    QuietRichEditScope quiet(*this);
    // Removed inside a quiet scope, so the trim raises no change of its own.
    SendMessageW(hwnd_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cut));
    SendMessageW(hwnd_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

LRESULT LangRichEdit::CallWithLimit(UINT msg, WPARAM wp, LPARAM lp, bool wholeText) {
    // Without a limit the message passes straight through.
    if (!maxLength_) return DefaultProc(msg, wp, lp);
    const int before = TextLength();
    CHARRANGE sel{};
    // Length and selection are taken before the control acts, so EnforceMaxLength can find what
    // was inserted.
    SendMessageW(hwnd_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    const LRESULT r = DefaultProc(msg, wp, lp);
    EnforceMaxLength(before, sel, wholeText);
    return r;
}

LRESULT LangRichEdit::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        // Both paste messages go to InterceptPaste instead of the control's own paste.
        case WM_PASTE:
        case EM_PASTESPECIAL:
            PasteFromClipboard();
            return 0;
        case WM_KEYDOWN: {
            const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
            const bool alt = GetKeyState(VK_MENU) < 0;
            // Ctrl+V and Shift+Insert without Alt paste here; Ctrl+Shift+Insert is left to the
            // control.
            if (!alt && ((wp == 'V' && ctrl) || (wp == VK_INSERT && shift && !ctrl))) {
                PasteFromClipboard();
                return 0;
            }
            break;
        }
        case WM_DEFERREDINSERT:
            DeferredInsert();
            return 0;
        case WM_SETTEXT:
            return CallWithLimit(msg, wp, lp, true);
        case EM_REPLACESEL:
            return CallWithLimit(msg, wp, lp, false);
        case EM_SETTEXTEX: {
            const auto* st = reinterpret_cast<const SETTEXTEX*>(wp);
            // Only a SETTEXTEX with ST_SELECTION is a partial change; a null one counts as whole
            // text.
            return CallWithLimit(msg, wp, lp, !(st && (st->flags & ST_SELECTION)));
        }
        case EM_STREAMIN:
            // Streaming into the selection is partial; otherwise the whole text is replaced.
            return CallWithLimit(msg, wp, lp, !(wp & SFF_SELECTION));
        // Dropped files are ignored.
        case WM_DROPFILES:
            return 0;
        case WM_NCDESTROY:
            // The handle is forgotten first, then the default processing still runs for
            // WM_NCDESTROY.
            WindowGone();
            break;
    }
    return DefaultProc(msg, wp, lp);
}

}  // namespace quill

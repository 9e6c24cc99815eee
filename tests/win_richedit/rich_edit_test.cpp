// The language-aware rich edit against the real control and clipboard: UTF-16 and RTF round
// trips, the paste interception on every paste path, the maximum length, and the quiet setters.
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/helpers.h"
#include "win/text.h"
#include "text/locale_utils_win.h"
#include "text/quiet_controls.h"
#include "text/rich_edit.h"

namespace quill {
namespace {

// One control notification: the sender's handle and the notification code.
struct Notification {
    HWND from;
    UINT code;
};
// What a parent would act on: notifications that pass the quiet filter.
std::vector<Notification> g_notifications;

// A control notification is a WM_COMMAND whose lParam is the control's handle; menu and
// accelerator commands have lParam 0 and go to the default procedure.
LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND && lp) {
        HWND from = reinterpret_cast<HWND>(lp);
        if (!IsQuiet(from)) g_notifications.push_back({from, HIWORD(wp)});
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int Count(HWND from, UINT code) {
    int n = 0;
    for (const auto& e : g_notifications) n += e.from == from && e.code == code;
    return n;
}

// Three rounds of PumpMessages, so work posted while one round runs is handled before the test
// checks.
void Drain() {
    for (int i = 0; i < 3; ++i) PumpMessages();
}

class RichEditTest : public ::testing::Test {
protected:
    // OLE is initialized once for the suite; the OLE clipboard and the rich edit's OLE callback
    // used below need it on this thread.
    static void SetUpTestSuite() { OleInitialize(nullptr); }

    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"RichEditTestParent";
        // After the first test the class already exists, so this registration fails and the window
        // is created from the existing class.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, L"RichEditTestParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400,
                                  300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(parent_);
        // Tahoma at 10 points is the pane format that pastes must take, checked below as 200
        // twips.
        edit_.Create(parent_, 1, WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, 0, L"Tahoma", 10);
        // A rich edit sends EN_CHANGE only when its event mask asks for it.
        SendMessageW(edit_.hwnd(), EM_SETEVENTMASK, 0, ENM_CHANGE);
        // Notifications from creation are cleared, so each test counts only its own.
        g_notifications.clear();
    }
    void TearDown() override {
        DestroyWindow(parent_);
        Drain();
    }

    void Select(int from, int to) {
        CHARRANGE r{from, to};
        SendMessageW(edit_.hwnd(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
    }

    // An empty argument leaves that format off the clipboard; both sizes include the terminator,
    // and the clipboard owns each block after SetClipboardData.
    void PutOnClipboard(const std::wstring& unicode, const std::string& rtf) {
        ASSERT_TRUE(OpenClipboard(parent_));
        EmptyClipboard();
        auto put = [](UINT format, const void* data, size_t bytes) {
            HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes);
            memcpy(GlobalLock(g), data, bytes);
            GlobalUnlock(g);
            SetClipboardData(format, g);
        };
        if (!rtf.empty())
            put(RegisterClipboardFormatW(L"Rich Text Format"), rtf.c_str(), rtf.size() + 1);
        if (!unicode.empty())
            put(CF_UNICODETEXT, unicode.c_str(), (unicode.size() + 1) * sizeof(wchar_t));
        CloseClipboard();
    }

    // Selects the range and reads its format; dwMask in the result flags which attributes are the
    // same across the whole selection.
    CHARFORMAT2W FormatAt(int from, int to) {
        Select(from, to);
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof cf;
        SendMessageW(edit_.hwnd(), EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        return cf;
    }

    HWND parent_ = nullptr;
    LangRichEdit edit_;
};

const std::wstring kCyrillic =
    L"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! \u0401\u0436";
const std::wstring kGreek =
    L"\u0393\u03B5\u03B9\u03AC \u03C3\u03BF\u03C5 \u03BA\u03CC\u03C3\u03BC\u03B5";
const std::wstring kLatin1 = L"Gr\u00FC\u00DFe, \u00E7a va? \u00BFQu\u00E9? \u00A9 \u00BD";
// Mixes scripts, a CRLF and the RTF specials {, } and backslash, so the RTF round trip also covers
// escaping.
const std::wstring kMixed =
    L"\u041F\u0440\u0438\u0432\u0435\u0442 \u0393\u03B5\u03B9\u03AC \u043C\u0438\u0440\r\n"
    L"Za\u017C\u00F3\u0142\u0107 {x} \\ \u00FC\u011F\u015F";

TEST_F(RichEditTest, TextRoundTripsAsUtf16) {
    // Also covers a surrogate pair, CRLF line breaks with an empty line, and the empty string.
    for (const std::wstring& text :
         {kCyrillic, kGreek, std::wstring(L"a\U0001F600b \u4F60\u597D"),
          std::wstring(L"line one\r\nline two\r\n\r\nfour"), std::wstring()}) {
        edit_.SetTextW(false, text);
        EXPECT_EQ(edit_.GetTextW(false), text);
    }
    edit_.SetTextW(false, L"Hello \u043C\u0438\u0440 world");
    // Positions count UTF-16 units: 6 to 9 is the three Cyrillic letters after "Hello ".
    Select(6, 9);
    EXPECT_EQ(edit_.GetTextW(true), L"\u043C\u0438\u0440");
}

TEST_F(RichEditTest, SetTextIntoSelectionKeepsTheRestAndUndo) {
    edit_.SetTextW(false, L"Hello world");
    // A whole-text set leaves nothing to undo, while replacing only the selection leaves an undo
    // step.
    EXPECT_FALSE(SendMessageW(edit_.hwnd(), EM_CANUNDO, 0, 0));
    Select(6, 11);
    edit_.SetTextW(true, L"\u03BA\u03CC\u03C3\u03BC\u03B5");
    EXPECT_EQ(edit_.GetTextW(false), L"Hello \u03BA\u03CC\u03C3\u03BC\u03B5");
    EXPECT_TRUE(SendMessageW(edit_.hwnd(), EM_CANUNDO, 0, 0));
}

TEST_F(RichEditTest, RtfWeBuildLoadsBackAsTheSameText) {
    RtfFormat format{L"Tahoma", false, false, 10, 0};
    struct AnsiCase {
        const std::wstring* text;
        UINT codePage;
        BYTE charset;
    };
    // Each text is turned into bytes of its ANSI code page and tagged with the matching RTF
    // charset, so loading must map the bytes back to the same Unicode.
    for (const AnsiCase& c : {AnsiCase{&kCyrillic, 1251, 204}, AnsiCase{&kGreek, 1253, 161},
                              AnsiCase{&kLatin1, 1252, 0}}) {
        edit_.LoadRtf(BuildRtf(format, WideToAnsi(*c.text, c.codePage), c.charset), false);
        EXPECT_EQ(edit_.GetTextW(false), *c.text) << c.codePage;
    }
    for (const std::wstring* text : {&kCyrillic, &kGreek, &kLatin1, &kMixed}) {
        const std::string rtf = BuildRtfW(format, *text);
        edit_.LoadRtf(rtf, false);
        EXPECT_EQ(edit_.GetTextW(false), *text);
        edit_.SetTextW(false, L"[]");
        Select(1, 1);
        // With true the RTF goes in at the selection, here the caret between the brackets, instead
        // of replacing everything.
        edit_.LoadRtf(rtf, true);
        EXPECT_EQ(edit_.GetTextW(false), L"[" + *text + L"]");
    }
    // Empty RTF inserted at the selection leaves the text alone; empty RTF loaded as the whole
    // content clears it.
    edit_.LoadRtf("", true);
    EXPECT_FALSE(edit_.GetTextW(false).empty());
    edit_.LoadRtf("", false);
    EXPECT_EQ(edit_.GetTextW(false), L"");
}

// The pane's own look: italic red 10-point Tahoma, which a paste must take over.
void SetPaneLook(HWND edit) {
    CHARFORMAT2W cf{};
    cf.cbSize = sizeof cf;
    // CFM_BOLD in the mask with no CFE_BOLD in the effects switches bold off explicitly, so the
    // format read back reports bold as uniformly off.
    cf.dwMask = CFM_ITALIC | CFM_COLOR | CFM_BOLD;
    cf.dwEffects = CFE_ITALIC;
    cf.crTextColor = RGB(200, 0, 0);
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
}

enum class PastePath { Message, CtrlV, ShiftInsert, OleCallback };

void Paste(LangRichEdit& edit, PastePath path) {
    HWND h = edit.hwnd();
    // The real keyboard state is saved and put back, so the held modifiers do not leak into later
    // steps.
    BYTE saved[256], keys[256] = {};
    GetKeyboardState(saved);
    switch (path) {
        case PastePath::Message:
            SendMessageW(h, WM_PASTE, 0, 0);
            break;
        case PastePath::CtrlV:
        case PastePath::ShiftInsert: {
            const bool ctrl = path == PastePath::CtrlV;
            // Both the generic and the left-side key are marked down, so either kind of state
            // check sees the modifier.
            keys[ctrl ? VK_CONTROL : VK_SHIFT] = keys[ctrl ? VK_LCONTROL : VK_LSHIFT] = 0x80;
            SetKeyboardState(keys);
            const WPARAM vk = ctrl ? 'V' : VK_INSERT;
            SendMessageW(h, WM_KEYDOWN, vk, 1);
            // 0xC0000001 is the key-up layout: repeat count 1, the key was down before, and it is
            // being released.
            SendMessageW(h, WM_KEYUP, vk, 0xC0000001);
            SetKeyboardState(saved);
            break;
        }
        case PastePath::OleCallback: {
            // What Windows does on a paste: ask the callback, which always declines.
            IDataObject* data = nullptr;
            // QueryAcceptData is called directly, as the control would on a paste; it must answer
            // S_FALSE, yet the paste tests still expect the text to arrive, inserted by the edit
            // itself.
            ASSERT_HRESULT_SUCCEEDED(OleGetClipboard(&data));
            CLIPFORMAT cf = 0;
            EXPECT_EQ(edit.oleCallback()->QueryAcceptData(data, &cf, RECO_PASTE, TRUE, nullptr),
                      S_FALSE);
            data->Release();
            break;
        }
    }
    // Drained after every path, so posted work finishes before the checks.
    Drain();
}

TEST_F(RichEditTest, RichPasteArrivesOnceAsPlainTextInThePaneFormat) {
    // Bold 20-point Courier New, none of which may reach the pane.
    const std::string rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\b\\fs40 RICH}";
    for (PastePath path : {PastePath::Message, PastePath::CtrlV, PastePath::ShiftInsert,
                           PastePath::OleCallback}) {
        SCOPED_TRACE(int(path));
        edit_.SetTextW(false, L"ab");
        SetPaneLook(edit_.hwnd());
        Select(2, 2);
        // The Unicode text carries CR LF, spaces and a tab around it; only the trimmed Cyrillic
        // may land after "ab", and only once.
        PutOnClipboard(L"\r\n  " + kCyrillic + L" \t\r\n", rtf);
        Paste(edit_, path);
        EXPECT_EQ(edit_.GetTextW(false), L"ab" + kCyrillic);
        const CHARFORMAT2W cf = FormatAt(2, 2 + int(kCyrillic.size()));
        EXPECT_STREQ(cf.szFaceName, L"Tahoma");
        // 200 twips is 10 points: the pane's size, not the RTF's 20.
        EXPECT_EQ(cf.yHeight, 200);
        // Bold is reported as uniform and off, while italic and red from the pane look stay.
        EXPECT_TRUE(cf.dwMask & CFM_BOLD);
        EXPECT_FALSE(cf.dwEffects & CFE_BOLD);
        EXPECT_TRUE(cf.dwEffects & CFE_ITALIC);
        EXPECT_EQ(cf.crTextColor, RGB(200, 0, 0));
    }
}

// Leading and trailing blanks, including no-break space, line separator and ideographic space, are
// trimmed; inner blanks and end characters that are not blanks stay, and a bare LF comes back as
// CRLF.
TEST_F(RichEditTest, PastedTextLosesOnlyBlanksAtItsEnds) {
    struct Case {
        std::wstring pasted, pane;
    } cases[] = {
        {L"\r\n\r\n  Hello  wide\tworld \t\r\n", L"Hello  wide\tworld"},
        {L"\u00A0_^`one\r\ntwo\u2026 ", L"_^`one\r\ntwo\u2026"},
        {L"\u2028Mit freundlichem Gru\u00DF\u3000", L"Mit freundlichem Gru\u00DF"},
        {L"a\nb", L"a\r\nb"},
        {L" \u4F60\u597D\U0001F600 ", L"\u4F60\u597D\U0001F600"},
    };
    for (const Case& c : cases) {
        edit_.SetTextW(false, L"");
        PutOnClipboard(c.pasted, "");
        Paste(edit_, PastePath::Message);
        EXPECT_EQ(edit_.GetTextW(false), c.pane);
    }
}

TEST_F(RichEditTest, MaximumLengthHoldsForPastesAndSetters) {
    edit_.SetMaxLength(500);
    // a300 is 300 units, and b400 is 400 units of a single-unit Cyrillic letter.
    const std::wstring a300(300, L'a'), b400(400, L'\u0431');
    PutOnClipboard(b400, "");

    edit_.SetTextW(false, a300);
    Select(300, 300);
    Paste(edit_, PastePath::CtrlV);
    // 300 of 500 already used leaves room for 200 of the 400 pasted.
    EXPECT_EQ(edit_.GetTextW(false), a300 + b400.substr(0, 200));

    // A selection that the paste replaces makes room.
    edit_.SetTextW(false, a300);
    Select(0, 100);
    Paste(edit_, PastePath::Message);
    // Replacing 100 selected units leaves 200 of the old text, so 300 of the paste fit ahead of
    // it.
    EXPECT_EQ(edit_.GetTextW(false), b400.substr(0, 300) + a300.substr(100));

    // Half a surrogate pair is never left behind.
    edit_.SetTextW(false, std::wstring(499, L'x'));
    Select(499, 499);
    PutOnClipboard(L"\U0001F600", "");
    Paste(edit_, PastePath::Message);
    // One unit of room cannot take the two units of the emoji, so nothing is pasted.
    EXPECT_EQ(edit_.TextLength(), 499);
    // Nor a letter without its mark, whether pasted or set.
    PutOnClipboard(L"ye\u0301", "");
    Paste(edit_, PastePath::Message);
    // "ye" with the combining acute is three units: y fills the last slot, and e with its mark is
    // dropped as a whole.
    EXPECT_EQ(edit_.GetTextW(false), std::wstring(499, L'x') + L"y");
    edit_.SetTextW(false, std::wstring(498, L'x') + L"ye\u0301");
    // The setter cuts the same way: 498 + 3 = 501, so the e and its mark go.
    EXPECT_EQ(edit_.GetTextW(false), std::wstring(498, L'x') + L"y");

    edit_.SetTextW(false, std::wstring(600, L'c'));
    EXPECT_EQ(edit_.GetTextW(false), std::wstring(500, L'c'));
    edit_.SetTextW(false, L"[]" + std::wstring(400, L'c'));
    Select(1, 1);
    // 402 units used leaves 98 for the 200 inserted.
    edit_.SetTextW(true, std::wstring(200, L'd'));
    EXPECT_EQ(edit_.GetTextW(false),
              L"[" + std::wstring(98, L'd') + L"]" + std::wstring(400, L'c'));

    RtfFormat format{L"Tahoma", false, false, 10, 0};
    edit_.LoadRtf(BuildRtfW(format, std::wstring(700, L'\u0436')), false);
    EXPECT_EQ(edit_.GetTextW(false), std::wstring(500, L'\u0436'));
    edit_.SetTextW(false, std::wstring(450, L'c'));
    Select(0, 0);
    edit_.LoadRtf(BuildRtfW(format, std::wstring(100, L'\u03B1')), true);
    // LoadRtf keeps the limit too: 700 becomes 500, and 450 existing units leave room for 50 at
    // the caret.
    EXPECT_EQ(edit_.GetTextW(false), std::wstring(50, L'\u03B1') + std::wstring(450, L'c'));
}

TEST_F(RichEditTest, ReadOnlyPaneAndDropsTakeNothing) {
    PutOnClipboard(L"pasted", "");
    edit_.SetTextW(false, L"fixed");
    SendMessageW(edit_.hwnd(), EM_SETREADONLY, TRUE, 0);
    for (PastePath path : {PastePath::Message, PastePath::CtrlV, PastePath::ShiftInsert,
                           PastePath::OleCallback})
        Paste(edit_, path);
    // Read-only, none of the four paths changes the text.
    EXPECT_EQ(edit_.GetTextW(false), L"fixed");
    SendMessageW(edit_.hwnd(), EM_SETREADONLY, FALSE, 0);

    IRichEditOleCallback* cb = edit_.oleCallback();
    IDataObject* data = nullptr;
    ASSERT_HRESULT_SUCCEEDED(OleGetClipboard(&data));
    CLIPFORMAT cf = 0;
    // Drops are declined, and so is a paste query with fReally FALSE.
    EXPECT_EQ(cb->QueryAcceptData(data, &cf, RECO_DROP, TRUE, nullptr), S_FALSE);
    EXPECT_EQ(cb->QueryAcceptData(data, &cf, RECO_PASTE, FALSE, nullptr), S_FALSE);
    data->Release();
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    // The drag-drop effect is cleared to none, so nothing can be dropped here either.
    EXPECT_EQ(cb->GetDragDropEffect(FALSE, 0, &effect), S_OK);
    EXPECT_EQ(effect, DWORD(DROPEFFECT_NONE));
    Drain();
    EXPECT_EQ(edit_.GetTextW(false), L"fixed");
}

TEST_F(RichEditTest, RtfOnlyClipboardIsKeptAndReportedNotInserted) {
    const std::string rtf = "{\\rtf1\\ansi only rtf}";
    int raised = 0;
    // The handler sees its sender and an empty text, since the clipboard holds only RTF.
    edit_.onRtfPaste = [&](LangRichEdit& sender, const std::wstring& text) {
        EXPECT_EQ(&sender, &edit_);
        EXPECT_TRUE(text.empty());
        ++raised;
    };
    edit_.SetTextW(false, L"keep");
    PutOnClipboard(L"", rtf);
    Paste(edit_, PastePath::Message);
    EXPECT_EQ(raised, 1);
    // The RTF is kept on the edit while its text stays as it was.
    EXPECT_EQ(edit_.pendingRtf(), rtf);
    EXPECT_EQ(edit_.GetTextW(false), L"keep");
}

TEST_F(RichEditTest, QuietSettersRaiseNoChangeEvents) {
    HWND rich = edit_.hwnd();
    edit_.SetTextW(false, L"loud");
    // A plain setter raises EN_CHANGE and marks the control modified.
    EXPECT_GE(Count(rich, EN_CHANGE), 1);
    EXPECT_TRUE(SendMessageW(rich, EM_GETMODIFY, 0, 0));
    g_notifications.clear();
    {
        // While the scope lives, EN_CHANGE is not treated as a change notification and nothing
        // reaches the parent's log; leaving the scope restores both.
        QuietRichEditScope quiet(edit_);
        EXPECT_FALSE(edit_.IsChangeNotification(EN_CHANGE));
        edit_.SetTextW(false, L"quiet");
        edit_.LoadRtf("{\\rtf1 quiet}", false);
    }
    EXPECT_EQ(Count(rich, EN_CHANGE), 0);
    EXPECT_TRUE(edit_.IsChangeNotification(EN_CHANGE));
    EXPECT_FALSE(edit_.IsChangeNotification(EN_SETFOCUS));

    // Plain child controls with ids 2 to 4, apart from the rich edit's 1, for the quiet setters
    // beyond the rich edit.
    auto child = [&](const wchar_t* cls, DWORD style, int id) {
        return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, 20, parent_,
                               reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr),
                               nullptr);
    };
    for (HWND edit : {child(L"EDIT", ES_MULTILINE, 2), child(L"EDIT", ES_AUTOHSCROLL, 3)}) {
        g_notifications.clear();
        // SetTextQuiet sets the text with no EN_CHANGE reaching the parent, while SetEditText
        // raises exactly one.
        SetTextQuiet(edit, L"Ctrl+Alt+T");
        EXPECT_EQ(Count(edit, EN_CHANGE), 0);
        wchar_t buf[32];
        GetWindowTextW(edit, buf, 32);
        EXPECT_STREQ(buf, L"Ctrl+Alt+T");
        SetEditText(edit, L"Ctrl+Q");
        EXPECT_EQ(Count(edit, EN_CHANGE), 1);
    }

    HWND box = child(L"BUTTON", BS_AUTOCHECKBOX, 4);
    g_notifications.clear();
    SetCheckedQuiet(box, true);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Count(box, BN_CLICKED), 0);
    // Only the first call changes the state: unticking an already unticked box raises nothing, so
    // two calls give one BN_CLICKED.
    SetChecked(box, false);
    SetChecked(box, false);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(Count(box, BN_CLICKED), 1);
}

}  // namespace
}  // namespace quill

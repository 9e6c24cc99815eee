// The translation round trip of the real program against the test-mode reference server: the
// log layout, the request body, local transliteration and the clipboard copy read back here.
#include <gtest/gtest.h>

#include <richedit.h>

#include <algorithm>
#include <cstring>

#include "tests/e2e/translate_session.h"

namespace e2e {
namespace {

// Checks the log with both languages kept: each entry is a header with the pair and source, the
// translation, then a line holding one space, newest entry first.
TEST(Translate, KeepLogAndBothLanguagesAndTheRequestBody) {
    Session s("bKeepLog=1\r\nBothLangsInLog=1\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());

    // Leading and trailing blanks and line breaks around the text check the trimming; '&' and '+'
    // check the escaping of the request body.
    s.Translate(L"  \r\n\x41F\x440\x438\x432\x435\x442 & a+b \r\n");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian]"));
    // The upper pane keeps the trimmed text.
    EXPECT_EQ(Text(s.Item(kInputPane)), L"\x41F\x440\x438\x432\x435\x442 & a+b");
    s.Translate(L"two");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] two"));
    EXPECT_EQ(s.Log(),
              L"[English>Russian] two\r\ntwo\r\n \r\n"
              L"[English>Russian] \x41F\x440\x438\x432\x435\x442 & a+b\r\n"
              L"\x41F\x440\x438\x432\x435\x442 & a+b\r\n \r\n");

    // Body 0 is the first request sent: the source is percent-encoded, with spaces as '+', '&' as
    // %26 and '+' as %2B, and userid stays empty because the session serves no identifier.
    ASSERT_EQ(s.peer.Count(kTranslatePath), 2);
    EXPECT_EQ(s.peer.Body(kTranslatePath, 0),
              "appid=3&userid=&directions=131073&source="
              "%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82+%26+a%2Bb");
    EXPECT_EQ(s.peer.Body(kTranslatePath, 1),
              "appid=3&userid=&directions=131073&source=two");
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(Translate, WithoutLogOnlyTheLastTranslationStays) {
    Session s("bKeepLog=0\r\nBothLangsInLog=0\r\nSelectedPair=Russian-English\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    s.Translate(L"one");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[Russian>English] one"));
    s.Translate(L"two");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[Russian>English] two"));
    // With bKeepLog=0 the second translation replaces the first instead of being added above it.
    EXPECT_EQ(s.Log(), L"[Russian>English] two\r\n \r\n");
    EXPECT_EQ(s.peer.Body(kTranslatePath, 0),
              "appid=3&userid=&directions=65538&source=one");
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(Translate, TranslitPairWorksWithoutServer) {
    Session s("bKeepLog=1\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.Choose(L"Translit-Russian"));
    s.Translate(L"privet");
    ASSERT_TRUE(s.WaitLogStartsWith(L"\x43F\x440\x438\x432\x435\x442"));
    // The translit pair is worked out locally: the server sees no translation request.
    EXPECT_EQ(s.peer.Count(kTranslatePath), 0);
    // The choice is kept at once.
    EXPECT_EQ(IniValue(ReadFile(s.app.File("QuillApp.ini")), "SelectedPair"), "Translit-Russian");
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(Translate, ReverseButtonSwitchesTheDirectionAndSavesIt) {
    Session s("SelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    HWND reverse = s.Item(104);
    ASSERT_TRUE(IsWindowEnabled(reverse));
    // Control 104 is clicked by a sent WM_COMMAND, the same way Translate is.
    SendMessageW(s.main, WM_COMMAND, MAKEWPARAM(104, BN_CLICKED),
                 reinterpret_cast<LPARAM>(reverse));
    HWND combo = s.Item(kPairList);
    wchar_t caption[256]{};
    // Reads the caption of the entry now selected, to check the pair flipped in the list itself.
    SendMessageW(combo, CB_GETLBTEXT, SendMessageW(combo, CB_GETCURSEL, 0, 0),
                 reinterpret_cast<LPARAM>(caption));
    EXPECT_STREQ(caption, L"Russian-English");
    const std::string ini = ReadFile(s.app.File("QuillApp.ini"));
    EXPECT_EQ(IniValue(ini, "SelectedPair"), "Russian-English");
    EXPECT_EQ(IniValue(ini, "TransDirection"), "0");
    s.Translate(L"x");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[Russian>English] x"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

// Retries up to 50 times, 100 ms apart, so about 5 s, since the program under test may hold the
// clipboard open for a moment.
struct Clipboard {
    Clipboard() {
        for (int i = 0; i < 50 && !open; ++i) {
            open = OpenClipboard(nullptr) != FALSE;
            if (!open) Sleep(100);
        }
    }
    ~Clipboard() {
        if (open) CloseClipboard();
    }
    std::string Bytes(UINT format) const {
        HANDLE h = GetClipboardData(format);
        if (!h) return {};
        const char* p = static_cast<const char*>(GlobalLock(h));
        // GlobalSize can exceed the data written, so the string may carry bytes past the
        // terminator; callers compare up to the first NUL.
        std::string s(p, GlobalSize(h));
        GlobalUnlock(h);
        return s;
    }
    bool open = false;
};

struct RtfSource {
    const std::string* rtf;
    std::size_t pos;
};

// Stream-in callback: hands the control the next chunk of at most cb bytes and returns 0 to go on;
// a read of 0 bytes ends the stream.
DWORD CALLBACK ReadRtf(DWORD_PTR cookie, LPBYTE buf, LONG cb, LONG* read) {
    auto* s = reinterpret_cast<RtfSource*>(cookie);
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(cb), s->rtf->size() - s->pos);
    std::memcpy(buf, s->rtf->data() + s->pos, n);
    s->pos += n;
    *read = static_cast<LONG>(n);
    return 0;
}

// The text a rich edit control makes of an RTF document.
std::wstring RtfText(const std::string& rtf) {
    // Loading the library registers the RICHEDIT50W window class used below.
    LoadLibraryW(L"msftedit.dll");
    HWND edit = CreateWindowExW(0, L"RICHEDIT50W", L"", ES_MULTILINE, 0, 0, 100, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    // A marker that cannot equal a translation, so the comparison fails visibly.
    if (!edit) return L"<no rich edit>";
    RtfSource src{&rtf, 0};
    EDITSTREAM es{};
    es.dwCookie = reinterpret_cast<DWORD_PTR>(&src);
    es.pfnCallback = ReadRtf;
    SendMessageW(edit, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
    std::wstring text = Text(edit);
    DestroyWindow(edit);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    return text;
}

TEST(Translate, CopyPutsTextRtfInTheTargetCodePageAndUnicode) {
    Session s("CopyToClipboard=1\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    const std::string russian =
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80";
    // The scripted reply is UTF-8 text, read back below in the log and on the clipboard.
    s.peer.Script(kTranslatePath, "", "type=2;length=10\r\n" + russian);
    ASSERT_TRUE(s.Start());
    // Something else on the clipboard first: the copy replaces all of it.
    {
        Clipboard c;
        ASSERT_TRUE(c.open);
        // A private format on the clipboard first, so the check below shows the copy empties the
        // clipboard instead of adding to it.
        EmptyClipboard();
        const UINT other = RegisterClipboardFormatW(L"Quillon test format");
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, 4);
        SetClipboardData(other, g);
    }
    s.Translate(L"hello world");
    const std::wstring translation = L"\x41F\x440\x438\x432\x435\x442 \x43C\x438\x440";
    ASSERT_TRUE(s.WaitLogStartsWith(translation));

    Clipboard c;
    ASSERT_TRUE(c.open);
    const UINT rtfFormat = RegisterClipboardFormatW(L"Rich Text Format");
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatW(L"Quillon test format")));
    const std::string unicode = c.Bytes(CF_UNICODETEXT);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(unicode.data())), translation);
    // 8-bit text in the system code page: Cyrillic has no place in 1252.
    std::string ansi(translation.size() * 2 + 1, '\0');
    ansi.resize(static_cast<std::size_t>(WideCharToMultiByte(
        CP_ACP, 0, translation.c_str(), -1, ansi.data(), static_cast<int>(ansi.size()), nullptr,
        nullptr)));
    EXPECT_EQ(c.Bytes(CF_TEXT).c_str(), std::string(ansi.c_str()));
    const std::string rtf = c.Bytes(rtfFormat);
    const std::string body = rtf.c_str();
    // Charset 204 is the Cyrillic character set in RTF, the code page of the pair's target.
    EXPECT_NE(body.find("\\fcharset204"), std::string::npos) << body;
    // Read back through a rich edit control, so the escapes in the RTF must give the same text as
    // the Unicode copy.
    EXPECT_EQ(RtfText(body), translation) << body;
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

// Ctrl+Enter typed on the keyboard in the input pane translates; the Enter is not typed.
TEST(Translate, CtrlEnterFromTheKeyboard) {
    Session s("bKeepLog=1\r\nSelectedPair=English-Russian\r\nShowHint=0\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    // A second start with "showwindow" makes the running instance show its window, as the wait
    // after it checks.
    ASSERT_EQ(s.app.SecondStart(L"showwindow"), 0u);
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(s.main) != FALSE; }));
    HWND top = s.Item(kInputPane);
    SendMessageW(top, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"by keyboard"));
    SetForegroundWindow(s.main);
    // A posted click in the upper pane gives it the focus, since SendInput keys go to the focused
    // window of the foreground thread.
    PostMessageW(top, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    PostMessageW(top, WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
    // The focus belongs to the program's GUI thread, so it is read through GetGUIThreadInfo rather
    // than GetFocus.
    ASSERT_TRUE(WaitFor([&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(s.main, nullptr), &info);
        return info.hwndFocus == top;
    }));
    INPUT keys[4] = {};
    // Ctrl down, Enter down, Enter up, Ctrl up; flag 0 is a key press.
    const WORD order[4][2] = {{VK_CONTROL, 0}, {VK_RETURN, 0}, {VK_RETURN, KEYEVENTF_KEYUP},
                              {VK_CONTROL, KEYEVENTF_KEYUP}};
    for (int i = 0; i < 4; ++i) {
        keys[i].type = INPUT_KEYBOARD;
        keys[i].ki.wVk = order[i][0];
        keys[i].ki.dwFlags = order[i][1];
    }
    ASSERT_EQ(SendInput(4, keys, sizeof(INPUT)), 4u);
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] by keyboard"));
    // The upper pane is unchanged, so the Enter never reached it as a typed line break.
    EXPECT_EQ(Text(top), L"by keyboard");
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

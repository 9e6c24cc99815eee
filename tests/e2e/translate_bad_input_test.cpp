// The translation round trip fed bad input: broken and huge replies, a faulty language list, no
// pairs at all, and a clipboard another program keeps open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/e2e/translate_session.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The program answers its messages within the time.
bool Responsive(HWND main, UINT timeoutMs = 2000) {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
}

// Presses Translate without waiting for it: an error box would hold a sent click until it is
// dismissed.
void PostTranslate(Session& s, const wchar_t* text) {
    SendMessageW(s.Item(kInputPane), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    PostMessageW(s.main, WM_COMMAND, MAKEWPARAM(kTranslateButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(s.Item(kTranslateButton)));
}

TEST(TranslateBadInput, InvalidUtf8IsShownReplacedAndTheQueueGoesOn) {
    Session s("bKeepLog=1\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    // A stray byte and two cut sequences: one U+FFFD each, 9 UTF-16 units.
    s.peer.Script(kTranslatePath, "", "type=2;length=9\r\nab\xFF" "cd\xD0" "ef\xF0");
    ASSERT_TRUE(s.Start());
    s.Translate(L"broken");
    // The one at the end stays: it is no blank.
    ASSERT_TRUE(s.WaitLogStartsWith(L"ab\xFFFD" L"cd\xFFFD" L"ef\xFFFD\r\n"));
    s.Translate(L"next");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] next"));
    EXPECT_EQ(s.peer.Count(kTranslatePath), 2);
    EXPECT_FALSE(FindMessageBox(L"Quillon"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(TranslateBadInput, OneMegabyteReplyIsShownAndTheWindowStaysResponsive) {
    Session s("bKeepLog=0\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    // 1 MB in lines of 100 characters.
    std::string line(98, 'w');
    for (std::size_t i = 7; i < line.size(); i += 8) line[i] = ' ';
    line += "\r\n";
    std::string payload;
    while (payload.size() < (1u << 20)) payload += line;
    payload.resize(1u << 20);
    payload.back() = 'z';
    s.peer.Script(kTranslatePath, "", Framed("2", payload));
    ASSERT_TRUE(s.Start());

    const auto start = Clock::now();
    s.Translate(L"big");
    ASSERT_TRUE(s.WaitLogStartsWith(L"wwwwwww ", 60s));
    const double shownMs = MsSince(start);
    EXPECT_TRUE(Responsive(s.main));
    // Cut to 8192 units: a megabyte in the rich edit control brings the program down.
    const std::wstring log = s.Log();
    std::printf("1 MB reply: shown after %.0f ms, lower pane %zu characters\n", shownMs,
                log.size());
    EXPECT_EQ(log, std::wstring(payload.begin(), payload.begin() + 8192) + L"\r\n \r\n");

    s.Translate(L"after");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] after", 30s));
    EXPECT_FALSE(FindMessageBox(L"Quillon"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(TranslateBadInput, FaultyLanguageListGivesAListWithoutDuplicatesOrWrongDirections) {
    // A pair served one way only, a code that is no number. (A line twice refuses the whole
    // list: see the hostile replies.)
    const std::string languages = Framed("1",
                                         "131073,English-Russian\r\n"
                                         "65538,Russian-English\r\n"
                                         "262145,English-German\r\n"
                                         "x12,English-French\r\n");
    Session s("bKeepLog=1\r\nSelectedPair=English-Russian\r\n", languages);
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());
    // The new list replaces the shipped one (which offers German-English).
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto p = s.Pairs();
            return std::find(p.begin(), p.end(), L"German-English") == p.end();
        },
        20s));
    std::vector<std::wstring> pairs = s.Pairs();
    std::vector<std::wstring> sorted = pairs;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << ::testing::PrintToString(pairs);
    for (const wchar_t* caption : {L"English-Russian", L"Russian-English", L"English-German"})
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), caption), pairs.end()) << caption;
    EXPECT_EQ(std::find(pairs.begin(), pairs.end(), L"French-English"), pairs.end());

    // One way only: no reverse.
    ASSERT_TRUE(s.Choose(L"English-German"));
    EXPECT_FALSE(IsWindowEnabled(s.Item(kReverseButton)));
    s.Translate(L"one way");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>German] one way"));

    // The entry of the bad code sends nothing and says why.
    ASSERT_TRUE(s.Choose(L"English-French"));
    const int before = s.peer.Count(kTranslatePath);
    PostTranslate(s, L"bad code");
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(L"Quillon")) != nullptr; }));
    EXPECT_EQ(MessageBoxText(box), L"Unknown translation direction 'x12'");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    EXPECT_EQ(s.peer.Count(kTranslatePath), before);
    EXPECT_EQ(s.Log().find(L"bad code"), std::wstring::npos);
    ASSERT_TRUE(s.Choose(L"Russian-English"));
    EXPECT_TRUE(IsWindowEnabled(s.Item(kReverseButton)));
    s.Translate(L"still works");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[Russian>English] still works"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

TEST(TranslateBadInput, EmptyPairListTranslatesNothing) {
    Session s("bKeepLog=1\r\n");
    REQUIRE_SERVER(s.peer);
    WriteFile(s.app.File("Languages.ini"), "[Params]\r\nPairCount=0\r\n");
    fs::remove(s.app.File("Translit.ini"));
    ASSERT_TRUE(s.app.StartAndWaitForWindow());
    s.main = s.app.MainWindow();
    EXPECT_TRUE(s.Pairs().empty()) << ::testing::PrintToString(s.Pairs());
    EXPECT_FALSE(IsWindowEnabled(s.Item(kReverseButton)));
    if (IsWindowEnabled(s.Item(kTranslateButton))) {
        PostTranslate(s, L"nothing to translate with");
        HWND box = nullptr;
        WaitFor([&] { return (box = FindMessageBox(L"Quillon")) != nullptr; }, 3s);
        if (box) {
            std::printf("empty pair list: %ls\n", MessageBoxText(box).c_str());
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    }
    EXPECT_TRUE(Responsive(s.main));
    EXPECT_TRUE(s.app.First().Running());
    EXPECT_EQ(s.peer.Count(kTranslatePath), 0);
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

// Holds the clipboard open from a window of this process: under Wine a second opener with the
// same or no owner would succeed.
class ClipboardHolder {
public:
    ClipboardHolder() {
        window_ = CreateWindowExW(0, L"STATIC", L"clipboard holder", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        open_ = window_ && OpenClipboard(window_);
    }
    ~ClipboardHolder() {
        Release();
        if (window_) DestroyWindow(window_);
    }
    void Release() {
        if (open_) CloseClipboard();
        open_ = false;
    }
    bool Open() const { return open_; }

private:
    HWND window_ = nullptr;
    bool open_ = false;
};

TEST(TranslateBadInput, ClipboardHeldOpenDelaysTheCopyThenGivesAnErrorAndTheLogKeepsIt) {
    Session s("bKeepLog=1\r\nBothLangsInLog=0\r\nCopyToClipboard=1\r\n"
              "SelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    ASSERT_TRUE(s.Start());

    ClipboardHolder holder;
    ASSERT_TRUE(holder.Open());
    const auto start = Clock::now();
    s.Translate(L"held");
    // Shown at once; the copy waits for the clipboard on a timer, never on the window.
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] held"));
    EXPECT_TRUE(Responsive(s.main, 250));
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(L"Quillon")) != nullptr; }, 30s));
    const double errorMs = MsSince(start);
    EXPECT_EQ(MessageBoxText(box), L"Cannot open clipboard");
    std::printf("clipboard held: copy given up with an error after %.0f ms\n", errorMs);
    holder.Release();
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    EXPECT_EQ(s.Log(), L"[English>Russian] held\r\n \r\n");

    // The next copy gets through.
    s.Translate(L"free");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] free"));
    EXPECT_FALSE(FindMessageBox(L"Quillon"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

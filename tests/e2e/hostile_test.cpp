// The real program against a server that answers wrongly on purpose: empty and broken pages and
// pictures, absurd language lists, oversized replies, and a translation asked for while the
// "not available" box is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config/lists.h"
#include "tests/e2e/main_window_driver.h"
#include "tests/e2e/program.h"
#include "tests/e2e/translate_session.h"
#include "tests/e2e/ui.h"

namespace e2e {
namespace {

std::string Framed(const std::string& type, const std::string& payload) {
    return "type=" + type + ";length=" + std::to_string(payload.size()) + "\r\n" + payload;
}

const wchar_t kUnavailable[] =
    L"Sorry, this service temporary is not available. It will be back soon.";

// OK on the next box captioned "Quillon"; its text, or "" when none came.
std::wstring AnswerBox(std::chrono::milliseconds timeout = 20s) {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = FindMessageBox(L"Quillon")) != nullptr; }, timeout))
        return L"";
    const std::wstring text = MessageBoxText(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    WaitFor([&] { return !IsWindow(box); });
    return text;
}

// Pages and pictures that cannot be shown (empty, or not what their name says) are left out
// without a box, at this start and the next; the old ones stay and good ones replace theirs.
TEST(Hostile, EmptyOrBrokenPicturesAndPagesKeepTheOldOnesWithoutABox) {
    quill::test::ServerPeer peer;
    REQUIRE_SERVER(peer);
    const std::string prefix = "/t/e2e-hostile-pages/";
    const std::pair<const char*, std::string> pages[] = {
        {"ad.html", "<html>new ad</html>"}, {"ad.gif", ""},
        {"ad.jpg", "\xFF\xD8\xFF\xE0 new"},  {"logo.html", ""},
        {"logo.gif", "<html>no picture"},    {"logo.jpg", "\xFF\xD8\xFF\xE0 new logo"}};
    static const char* kSections[] = {"ServerList", "Program", "UserID", "Translit",
                                      "Languages", "Translation", "Support", "Ad1", "Ad2",
                                      "Ad3", "Logo1", "Logo2", "Logo3"};
    std::string list;
    for (int k = 0; k < 13; ++k) {
        const bool page = k >= 7;
        list += std::string("[") + kSections[k] + "]\r\nPath=" + peer.Base() + prefix +
                (page ? pages[k - 7].first : "none") + "\r\nVersion=" + (page ? "50.1" : "0.0") +
                "\r\n";
    }
    peer.Call("POST", "/_control/reset?path=" + prefix + "list");
    peer.Script(prefix + "list", "repeat=always", list);
    for (const auto& [name, body] : pages) {
        peer.Call("POST", "/_control/reset?path=" + prefix + name);
        peer.Script(prefix + name, "repeat=always", body);
    }

    Program app;
    WriteFile(app.File("Servers.ini"), "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" +
                                           peer.Base() + prefix + "list\r\nRank=1\r\n");
    WriteFile(app.File("QuillApp.ini"), "[Params]\r\nUserID=known\r\n");
    WriteFile(app.File("ad.gif"), "GIF89a old ad");
    WriteFile(app.File("logo.html"), "<html>old logo</html>");
    fs::remove(app.File("logo.gif"));
    const auto logo3 = [&] {
        quill::Resources r;
        quill::ReadResourceList(app.File("Resources.ini"), r);
        return r[quill::rkLogo3].version == ((50 << 24) | (1 << 16));
    };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        ASSERT_TRUE(app.StartAndWaitForWindow());
        ASSERT_TRUE(WaitFor([&] { return peer.Count(prefix + "logo.jpg") == start + 1; }, 30s));
        ASSERT_TRUE(WaitFor(logo3, 15s));
        // No box of the program's: the startup tip is the only dialog it may show.
        HWND box = nullptr;
        EXPECT_FALSE(WaitFor([&] { return (box = FindWindowW(L"#32770", L"Quillon")) != nullptr; },
                             1s))
            << ::testing::PrintToString(MessageBoxText(box));
        EXPECT_EQ(ReadFile(app.File("ad.html")), "<html>new ad</html>");
        EXPECT_EQ(ReadFile(app.File("ad.gif")), "GIF89a old ad");
        EXPECT_EQ(ReadFile(app.File("ad.jpg")), "\xFF\xD8\xFF\xE0 new");
        EXPECT_EQ(ReadFile(app.File("logo.html")), "<html>old logo</html>");
        EXPECT_FALSE(fs::exists(app.File("logo.gif")));
        for (const auto& e : fs::directory_iterator(app.Dir())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with(".part") || name.rfind("qdl", 0) == 0) << name;
        }
        EXPECT_EQ(app.CloseAll(), 0u);
    }
}

// A language list with more directions than six languages make, or a direction twice, is a
// corrupt reply: one box, the list the program had stays, and the next request goes at once.
TEST(Hostile, AbsurdLanguageListsAreRefusedAndTheOldListStays) {
    std::string huge, thirtyOne;
    for (int i = 0; i < 100000; ++i)
        huge += std::to_string(i) + ",L" + std::to_string(i) + "-R" + std::to_string(i) + "\r\n";
    for (int i = 0; i < 31; ++i)
        thirtyOne += std::to_string(i) + ",L" + std::to_string(i) + "-R\r\n";
    const std::string twice = "131073,English-Russian\r\n65538,Russian-English\r\n"
                              "131073,english-russian\r\n";
    const std::vector<const std::string*> payloads = {&huge, &thirtyOne, &twice};
    for (const std::string* payload : payloads) {
        SCOPED_TRACE(payload->size());
        Session s("bKeepLog=1\r\nSelectedPair=English-Russian\r\n", Framed("1", *payload));
        REQUIRE_SERVER(s.peer);
        ASSERT_TRUE(s.Start());
        EXPECT_EQ(AnswerBox(), L"Received data corrupted");
        const std::vector<std::wstring> pairs = s.Pairs();
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), L"German-English"), pairs.end())
            << ::testing::PrintToString(pairs);
        EXPECT_LE(pairs.size(), 32u);
        s.Translate(L"right after");
        ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] right after"));
        EXPECT_FALSE(FindMessageBox(L"Quillon"));
        EXPECT_EQ(s.app.CloseAll(), 0u);
        quill::LanguagePairs onDisk;
        quill::ReadLanguageList(s.app.File("Languages.ini"), onDisk);
        EXPECT_EQ(onDisk.size(), 15u);
    }
}

// A translation reply over its limit is read no further: the corrupt-reply box, nothing shown,
// and the next translation works.
TEST(Hostile, OversizedTranslationReplyIsACorruptReply) {
    Session s("bKeepLog=1\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    s.peer.Script(kTranslatePath, "", Framed("2", std::string(3u << 20, 'w')));
    ASSERT_TRUE(s.Start());
    s.Translate(L"huge");
    EXPECT_EQ(AnswerBox(), L"Received data corrupted");
    EXPECT_EQ(s.Log().find(L"www"), std::wstring::npos);
    EXPECT_TRUE(Responsive(s.main));
    s.Translate(L"after");
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] after"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

// While the "not available" box is open another translation is asked for: nothing goes out
// while the box is up, and once it closes the new one is sent and shown.
TEST(Hostile, TranslationAskedWhileTheBoxIsOpenIsShownWhenItCloses) {
    Session s("bKeepLog=1\r\nSelectedPair=English-Russian\r\n");
    REQUIRE_SERVER(s.peer);
    s.peer.Script(kTranslatePath, "status=503", "down");
    ASSERT_TRUE(s.Start());
    s.Translate(L"first");
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindMessageBox(L"Quillon")) != nullptr; }, 20s));
    EXPECT_EQ(MessageBoxText(box), kUnavailable);
    SendMessageW(s.Item(kInputPane), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"second"));
    PostMessageW(s.main, WM_COMMAND, MAKEWPARAM(kTranslateButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(s.Item(kTranslateButton)));
    // The box's own loop handles the command; give it the chance before closing.
    EXPECT_FALSE(WaitFor([&] { return s.peer.Count(kTranslatePath) > 1; }, 1s));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(s.WaitLogStartsWith(L"[English>Russian] second"));
    EXPECT_EQ(s.peer.Count(kTranslatePath), 2);
    EXPECT_FALSE(FindMessageBox(L"Quillon"));
    EXPECT_EQ(s.app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

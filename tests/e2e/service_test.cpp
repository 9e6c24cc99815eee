// The real program talking to the test-mode reference server: what a fresh start fetches and in
// which order, fail-over to a second server, a corrupted reply, and the update question.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "core/config/lists.h"
#include "tests/e2e/program.h"
#include "tests/win_net/server_peer.h"

namespace e2e {
namespace {

using quill::test::ServerPeer;
using Strings = std::vector<std::string>;

const Strings kPages = {"ad.html", "ad.gif", "ad.jpg", "logo.html", "logo.gif", "logo.jpg"};

// One scripted server under its own path prefix: the resource list at <prefix>/list, every
// other resource at <prefix>/get?r=<name>, so the server's log of that one path is the order
// in which the program fetched them.
class Site {
public:
    Site(ServerPeer& peer, std::string prefix) : peer_(peer), prefix_(std::move(prefix)) {
        peer_.Call("POST", "/_control/reset?path=" + ListPath());
        peer_.Call("POST", "/_control/reset?path=" + GetPath());
    }
    std::string ListPath() const { return prefix_ + "/list"; }
    std::string GetPath() const { return prefix_ + "/get"; }
    std::string ListUrl() const { return peer_.Base() + ListPath(); }
    std::string Url(const std::string& name) const {
        return peer_.Base() + GetPath() + "?r=" + name;
    }

    // The resource list, every resource at `version` except "Program" at `program`.
    void ScriptList(const std::string& version, const std::string& program = "",
                    const std::string& programBuild = "") {
        static const std::pair<const char*, const char*> kSections[] = {
            {"ServerList", "servers"}, {"Program", "program"},     {"UserID", "userid"},
            {"Translit", "translit"},  {"Languages", "languages"}, {"Translation", "translate"},
            {"Support", "support"},    {"Ad1", "ad.html"},         {"Ad2", "ad.gif"},
            {"Ad3", "ad.jpg"},         {"Logo1", "logo.html"},     {"Logo2", "logo.gif"},
            {"Logo3", "logo.jpg"}};
        std::string text;
        for (const auto& [section, name] : kSections) {
            const bool isProgram = std::string(section) == "Program";
            const std::string v = isProgram ? program : version;
            text += "[" + std::string(section) + "]\r\nPath=" + Url(name) + "\r\nVersion=" + v +
                    "\r\n";
            if (isProgram) text += "Build=" + programBuild + "\r\n";
        }
        peer_.Script(ListPath(), "repeat=always", text);
    }
    // The next reply of <prefix>/get.
    void ScriptGet(const std::string& body, const std::string& query = "") {
        peer_.Script(GetPath(), query, body);
    }
    bool WaitGets(int count, int timeoutMs = 30000) {
        return peer_.Call("GET", "/_control/wait?path=" + GetPath() + "&count=" +
                                     std::to_string(count) + "&timeout_ms=" +
                                     std::to_string(timeoutMs))
                   .status == 200;
    }
    // The "r" of every request of <prefix>/get, in arrival order.
    Strings Fetched() {
        Strings names;
        std::istringstream log(peer_.Log(GetPath()));
        for (std::string line; std::getline(log, line);)
            if (line.rfind("query r=", 0) == 0) names.push_back(line.substr(8));
        return names;
    }
    int ListCount() { return peer_.Count(ListPath()); }

private:
    ServerPeer& peer_;
    std::string prefix_;
};

// A page, or a picture that starts with its format's signature (others are not taken).
std::string PageBody(const std::string& page) {
    if (page.ends_with(".gif")) return "GIF89a page " + page;
    if (page.ends_with(".jpg")) return "\xFF\xD8\xFF page " + page;
    return "page " + page;
}

std::string Framed(const std::string& type, const std::string& payload) {
    return "type=" + type + ";length=" + std::to_string(payload.size()) + "\r\n" + payload;
}

void WriteServers(Program& app, const Strings& paths) {
    std::string text = "[List]\r\nServerCount=" + std::to_string(paths.size()) + "\r\n";
    for (std::size_t i = 0; i < paths.size(); ++i)
        text += "[Server" + std::to_string(i) + "]\r\nPath=" + paths[i] + "\r\nRank=" +
                std::to_string(i + 1) + "\r\n";
    WriteFile(app.File("Servers.ini"), text);
}

// A user the server already knows, with the lists and table in place: only newer resources and
// the pages are fetched.
void KnownUser(Program& app, const std::string& settings = "") {
    WriteFile(app.File("QuillApp.ini"), "[Params]\r\nUserID=known\r\n" + settings);
    // Start-up is over when the program has saved this file: make its save tell.
    fs::last_write_time(app.File("QuillApp.ini"),
                        fs::last_write_time(app.File("QuillApp.ini")) - std::chrono::hours(1));
    if (!fs::exists(app.File("Translit.ini")))
        WriteFile(app.File("Translit.ini"), "[Translit]\r\n");
    if (!fs::exists(app.File("Languages.ini")))
        WriteFile(app.File("Languages.ini"), "[Params]\r\nPairCount=0\r\n");
}

quill::Resources LocalResources(Program& app) {
    quill::Resources r;
    quill::ReadResourceList(app.File("Resources.ini"), r);
    return r;
}

constexpr quill::PackedVersion kV50_1 = (50 << 24) | (1 << 16);

#define REQUIRE_SERVER(peer)                                              \
    ASSERT_NE((peer).Port(), 0) << "no reference server fixture: run through ctest"

TEST(Service, FreshStartFetchesEverythingInOrder) {
    ServerPeer peer;
    REQUIRE_SERVER(peer);
    Site site(peer, "/t/e2e-fresh");
    site.ScriptList("50.1");
    const std::string servers = "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" + site.ListUrl() +
                                "\r\nRank=1\r\n";
    site.ScriptGet(servers);
    site.ScriptGet(Framed("3", "USER-e2e-42"));
    site.ScriptGet(Framed("1", "20001,Russian-English\r\n10002,English-Russian\r\n"
                               "40001,German-English\r\n"));
    site.ScriptGet("[Translit]\r\nshch=\xF9\r\n");
    for (const std::string& page : kPages) site.ScriptGet(PageBody(page));

    Program app;
    WriteServers(app, {site.ListUrl()});
    fs::remove(app.File("Languages.ini"));
    ASSERT_TRUE(app.StartAndWaitForWindow());
    ASSERT_TRUE(site.WaitGets(10));
    // The last page is recorded once it has been written.
    ASSERT_TRUE(WaitFor([&] { return LocalResources(app)[quill::rkLogo3].version == kV50_1; },
                        15s));

    EXPECT_EQ(site.ListCount(), 1);
    EXPECT_EQ(site.Fetched(), (Strings{"servers", "userid", "languages", "translit", "ad.html",
                                       "ad.gif", "ad.jpg", "logo.html", "logo.gif", "logo.jpg"}));
    EXPECT_EQ(IniValue(ReadFile(app.File("QuillApp.ini")), "UserID"), "USER-e2e-42");
    EXPECT_EQ(ReadFile(app.File("Servers.ini")).find(site.ListUrl()) != std::string::npos, true);
    EXPECT_EQ(ReadFile(app.File("Translit.ini")), "[Translit]\r\nshch=\xF9\r\n");
    for (const std::string& page : kPages)
        EXPECT_EQ(ReadFile(app.File(page.c_str())), PageBody(page));

    quill::LanguagePairs pairs;
    quill::ReadLanguageList(app.File("Languages.ini"), pairs);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].leftLanguage + "/" + pairs[0].rightLanguage, "English/German");
    EXPECT_EQ(pairs[0].toLeftCode, "40001");
    EXPECT_EQ(pairs[1].leftLanguage + "/" + pairs[1].rightLanguage, "English/Russian");
    EXPECT_EQ(pairs[1].toLeftCode + " " + pairs[1].toRightCode, "20001 10002");

    const quill::Resources local = LocalResources(app);
    for (int k : {quill::rkServerList, quill::rkUserID, quill::rkTranslit, quill::rkLanguages,
                  quill::rkTranslation, quill::rkAd1, quill::rkAd2, quill::rkAd3, quill::rkLogo1,
                  quill::rkLogo2, quill::rkLogo3})
        EXPECT_EQ(local[k].version, kV50_1) << quill::kResourceSections[k];
    EXPECT_EQ(local[quill::rkTranslation].path, site.Url("translate"));
    EXPECT_FALSE(fs::exists(app.File("File.tmp")));
    EXPECT_FALSE(fs::exists(app.File("ad.html.part")));
    EXPECT_FALSE(FindWindowW(L"#32770", nullptr)) << "no question or error expected";
    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Service, FirstServerDownSecondServerIsAsked) {
    ServerPeer peer;
    REQUIRE_SERVER(peer);
    Site site(peer, "/t/e2e-failover");
    site.ScriptList("0.0");  // nothing newer: only the pages
    site.ScriptGet("page", "repeat=always");

    Program app;
    // Port 1 on loopback refuses at once.
    WriteServers(app, {"http://127.0.0.1:1/list", site.ListUrl()});
    KnownUser(app);
    ASSERT_TRUE(app.StartAndWaitForWindow());
    ASSERT_TRUE(site.WaitGets(6));
    EXPECT_EQ(site.ListCount(), 1);
    EXPECT_EQ(site.Fetched(), kPages);
    EXPECT_EQ(app.CloseAll(), 0u);
    // The second server is the one in use from now on.
    EXPECT_EQ(IniValue(ReadFile(app.File("QuillApp.ini")), "ServerIndex"), "1");
}

TEST(Service, CorruptedReplyShowsOneErrorAndTheQueueGoesOn) {
    ServerPeer peer;
    REQUIRE_SERVER(peer);
    Site site(peer, "/t/e2e-corrupt");
    site.ScriptList("50.1");
    site.ScriptGet("[List]\r\nServerCount=1\r\n[Server0]\r\nPath=" + site.ListUrl() + "\r\n");
    site.ScriptGet("type=3;length=99\r\nabc");  // the user identifier, wrong length
    site.ScriptGet(Framed("1", "1,English-Russian\r\n"));
    site.ScriptGet("[Translit]\r\n");
    for (const std::string& page : kPages) site.ScriptGet(PageBody(page));

    Program app;
    WriteServers(app, {site.ListUrl()});
    ASSERT_TRUE(app.StartAndWaitForWindow());
    HWND box = FindMessageBox(L"Quillon");
    ASSERT_TRUE(box);
    EXPECT_EQ(MessageBoxText(box), L"Received data corrupted");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(site.WaitGets(10));
    ASSERT_TRUE(WaitFor([&] { return LocalResources(app)[quill::rkLogo3].version == kV50_1; },
                        15s));
    EXPECT_FALSE(WaitFor([] { return FindWindowW(L"#32770", L"Quillon") != nullptr; }, 1s));
    EXPECT_EQ(IniValue(ReadFile(app.File("QuillApp.ini")), "UserID").value_or(""), "");
    EXPECT_EQ(LocalResources(app)[quill::rkUserID].version, (1 << 24));  // as shipped
    EXPECT_EQ(app.CloseAll(), 0u);
}

// Answers every update question that shows up until `done` holds; returns how many there were.
int AnswerQuestions(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    int asked = 0;
    HWND last = nullptr;
    WaitFor([&] {
        HWND q = FindWindowW(L"#32770", L"Quillon update");
        if (q && q != last && IsWindowVisible(q)) {
            ++asked;
            last = q;
            PostMessageW(q, WM_COMMAND, IDCANCEL, 0);
        }
        return !q && done();
    }, timeout);
    return asked;
}

TEST(Service, NewerProgramAsksOncePerServer) {
    ServerPeer peer;
    REQUIRE_SERVER(peer);
    // Two servers announce a newer program; the first fails a download, so the second is asked
    // next; after it the cycle is complete.
    Site first(peer, "/t/e2e-update1"), second(peer, "/t/e2e-update2");
    first.ScriptList("0.0", "9.0", "1");
    second.ScriptList("0.0", "9.0", "1");
    first.ScriptGet("", "status=404&repeat=always");
    second.ScriptGet("page", "repeat=always");

    Program app;
    WriteServers(app, {first.ListUrl(), second.ListUrl()});
    KnownUser(app);
    ASSERT_TRUE(app.StartAndWaitForWindow());
    const int asked = AnswerQuestions([&] { return second.Fetched().size() >= 6; }, 40s);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(first.ListCount(), 1);
    EXPECT_EQ(second.ListCount(), 1);
    EXPECT_FALSE(WaitFor([] { return FindWindowW(L"#32770", L"Quillon update") != nullptr; }, 2s));
    EXPECT_EQ(app.CloseAll(), 0u);
}

TEST(Service, AskUpdateOffNeverAsks) {
    ServerPeer peer;
    REQUIRE_SERVER(peer);
    Site site(peer, "/t/e2e-noask");
    site.ScriptList("0.0", "9.0", "1");
    site.ScriptGet("page", "repeat=always");

    Program app;
    WriteServers(app, {site.ListUrl()});
    KnownUser(app, "AskUpdate=0\r\n");
    ASSERT_TRUE(app.StartAndWaitForWindow());
    const int asked = AnswerQuestions([&] { return site.Fetched().size() >= 6; }, 30s);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(site.Fetched(), kPages);
    EXPECT_FALSE(WaitFor([] { return FindWindowW(L"#32770", L"Quillon update") != nullptr; }, 1s));
    EXPECT_EQ(app.CloseAll(), 0u);
}

}  // namespace
}  // namespace e2e

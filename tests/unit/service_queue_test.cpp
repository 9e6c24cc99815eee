// Whole service scenarios: fetch order, fail-over, the update question, replacement of
// requests, and damaged replies that must leave the files there were.
#include <gtest/gtest.h>

#include "core/config/ini_file.h"
#include "core/service/reply.h"
#include "service_fakes.h"

namespace quill::test {
namespace {

using Strings = std::vector<std::string>;

// Sections served at "1.0"; Program, Support, Ad2, Ad3, Logo2 and Logo3 get no Version line.
const std::map<std::string, std::string> kAllNew = {
    {"ServerList", "1.0"}, {"UserID", "1.0"},  {"Languages", "1.0"}, {"Translit", "1.0"},
    {"Translation", "1.0"}, {"Ad1", "1.0"},    {"Logo1", "1.0"}};

// The order the scenarios expect a server's pages to be fetched in: the ad's page, GIF and JPEG,
// then the logo's.
Strings Pages(const std::string& base) {
    return {base + "ad.html", base + "ad.gif", base + "ad.jpg",
            base + "logo.html", base + "logo.gif", base + "logo.jpg"};
}
// a is taken by value so it can be extended and returned.
Strings Concat(Strings a, const Strings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ServiceScenario : public ServiceFixture {};

// A fresh folder holds no user id, language list or transliteration table, so every listed
// resource is fetched.
TEST_F(ServiceScenario, FreshStartFetchesEverythingInOrderAndRecordsVersions) {
    AddServer("http://s1/", kAllNew);
    client->NetworkChanged(true);
    Run();

    // List first, then server list, user id, languages and table, then the six pages; the
    // translation resource is not fetched, only its address is recorded.
    EXPECT_EQ(loader.Urls(), Concat({"http://s1/", "http://s1/servers.ini", "http://s1/userid",
                                     "http://s1/languages", "http://s1/translit.ini"},
                                    Pages("http://s1/")));
    EXPECT_TRUE(view.errors.empty()) << view.errors.front();
    EXPECT_EQ(params.settings.userId, "ID-http://s1/");
    EXPECT_EQ(view.Count("save"), 1);
    // One reload of each pane per downloaded page, GIF and JPEG.
    EXPECT_EQ(view.Count("ad"), 3);
    EXPECT_EQ(view.Count("logo"), 3);
    EXPECT_EQ(view.Count("translit"), 1);
    EXPECT_EQ(view.Count("languages"), 1);
    EXPECT_EQ(view.Count("ask"), 0);
    EXPECT_TRUE(client->Queue().empty());

    // The new server list replaced ours and kept the server in use.
    ASSERT_EQ(params.servers.size(), 2u);
    // The replacement list puts s1 at some index; serverIndex must now point at it.
    EXPECT_EQ(params.servers[params.settings.serverIndex].path, "http://s1/");
    Servers onDisk;
    std::int32_t index = 0;
    ReadServerList(params.paths.serversFile, onDisk, index);
    EXPECT_EQ(onDisk.size(), 2u);

    // Languages.ini: one pair per language couple, normalised and sorted.
    LanguagePairs pairs;
    ReadLanguageList(params.paths.languagesFile, pairs);
    // The three lines become two pairs, sorted by right language with English on the left:
    // "40001,German-English" fills only toLeftCode of English-German, while
    // "20001,Russian-English" and "10002,English-Russian" fill both codes of English-Russian.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].leftLanguage, "English");
    EXPECT_EQ(pairs[0].rightLanguage, "German");
    EXPECT_EQ(pairs[0].toLeftCode, "40001");
    EXPECT_EQ(pairs[0].toRightCode, "");
    EXPECT_EQ(pairs[1].leftLanguage, "English");
    EXPECT_EQ(pairs[1].rightLanguage, "Russian");
    EXPECT_EQ(pairs[1].toLeftCode, "20001");
    EXPECT_EQ(pairs[1].toRightCode, "10002");

    // Files in the program folder, no temporary left behind, every version recorded.
    EXPECT_EQ(ReadWholeFile(dir / "Translit.ini"), "[Translit]\r\nA=a\r\n");
    EXPECT_EQ(ReadWholeFile(dir / "logo.jpg"), "\xFF\xD8\xFF picture logo.jpg");
    // A write leaves no ".part" file or "File.tmp" behind.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(e.path().extension(), ".part") << e.path();
        EXPECT_NE(e.path().filename(), "File.tmp");
    }
    Resources recorded;
    ReadResourceList(params.paths.resourcesFile, recorded);
    for (ResourceKind k : {rkServerList, rkUserID, rkLanguages, rkTranslit, rkTranslation, rkAd1,
                           rkLogo1})
        EXPECT_EQ(recorded[k].version, 1 << 24) << kResourceSections[k];
    EXPECT_EQ(recorded[rkTranslation].path, "http://s1/translate");
}

TEST_F(ServiceScenario, UpToDateServerFetchesOnlyTheListAndThePages) {
    AddServer("http://s1/", {});
    // A known user id, a language list and a table on disk, with no versions on the server, leave
    // only the pages to fetch.
    params.settings.userId = "known";
    params.languagePairs = {{"English", "Russian", "65538", "131073"}};
    WriteLanguageList(params.paths.languagesFile, params.languagePairs);
    WriteFile(dir / "Translit.ini", "[T]\r\n");
    client->NetworkChanged(true);
    Run();
    EXPECT_EQ(loader.Urls(), Concat({"http://s1/"}, Pages("http://s1/")));
    // A second report of the network changes nothing: the server was visited.
    client->NetworkChanged(false);
    client->NetworkChanged(true);
    Run();
    EXPECT_EQ(loader.requests.size(), 7u);
}

TEST_F(ServiceScenario, FirstServerDownSecondServesTheWaitingTranslation) {
    SetServers({"http://s1/", "http://s2/"});
    AddServer("http://s2/", kAllNew);
    // nullopt makes Run fail the transfer of s1's list.
    net["http://s1/"] = std::nullopt;
    client->NetworkChanged(true);
    // Queued before Run, so it waits for a server to answer.
    Translate(u"hello world");
    Run();

    const Strings urls = loader.Urls();
    ASSERT_GE(urls.size(), 3u);
    EXPECT_EQ(urls[0], "http://s1/");
    EXPECT_EQ(urls[1], "http://s2/");
    EXPECT_EQ(urls[2], "http://s2/translate");
    // The translation goes out right after s2's list, before its user id is fetched, so userid is
    // empty; the space in the source text is sent as '+'.
    EXPECT_EQ(loader.requests[2].post,
              "appid=" + std::string(kApplicationId) +
                  "&userid=&directions=131073&source=hello+world");
    EXPECT_EQ(params.settings.serverIndex, 1);
    ASSERT_EQ(view.replies.size(), 1u);
    EXPECT_EQ(view.replies[0].first.sourceText, u"hello world");
    EXPECT_EQ(view.replies[0].second, Framed("2", "privet"));
    EXPECT_TRUE(view.errors.empty());
}

TEST_F(ServiceScenario, TranslationWithNoServerLeftEndsWithTheMessageOnce) {
    SetServers({"http://s1/", "http://s2/"});
    AddServer("http://s1/", {});
    AddServer("http://s2/", {});
    params.settings.userId = "u";
    WriteFile(params.paths.languagesFile, "[Params]\r\n");
    WriteFile(dir / "Translit.ini", "[T]\r\n");
    client->NetworkChanged(true);
    Run();
    // After the first run both servers answer their lists but neither can translate.
    net["http://s1/translate"] = std::nullopt;
    net["http://s2/translate"] = std::nullopt;
    const std::size_t before = loader.requests.size();
    params.servers[1].visited = true;  // no page downloads from s2 in between

    Translate(u"x");
    Run();
    // s1's translation fails, then s2's resource list and translation; the cycle is complete.
    const Strings urls = loader.Urls();
    // Only the requests made after the first run are compared.
    EXPECT_EQ(Strings(urls.begin() + static_cast<std::ptrdiff_t>(before), urls.end()),
              (Strings{"http://s1/translate", "http://s2/", "http://s2/translate"}));
    // One message for the whole cycle, not one per failed server.
    EXPECT_EQ(view.errors, Strings{std::string(kServiceUnavailable)});
    EXPECT_TRUE(client->Queue().empty());
    // The indicator starts once for each server the translation was sent to.
    EXPECT_EQ(view.Count("start 1"), 2);
}

TEST_F(ServiceScenario, TranslationFailingBehindOtherRequestsMovesToTheTail) {
    // The address is set directly, so the translation can be sent with no resource list fetched.
    params.remoteResources[rkTranslation].path = "http://s1/translate";
    Translate(u"x");
    view.Deliver();
    // Queued while the translation is in transfer.
    client->Enqueue(true, ptAd1);
    // A failure with another request waiting moves the translation behind it and shows nothing
    // yet.
    loader.Fail();
    EXPECT_EQ(QueuedTypes(), (std::vector<std::uint8_t>{ptAd1, ptTranslation}));
    EXPECT_TRUE(view.errors.empty());

    // A resource list put at the head during the transfer stays the head.
    client->Enqueue(false, ptTranslation, Item(u"y"), "body");
    view.Deliver();
    // The running transfer is a translation.
    ASSERT_EQ(loader.requests.back().url, "http://s1/translate");
    // The resource list enters at the head while that transfer runs.
    client->NetworkChanged(true);
    loader.Fail();
    // The failed translation again goes to the tail, behind the new head and the ad; a single
    // translation entry is expected.
    EXPECT_EQ(QueuedTypes(),
              (std::vector<std::uint8_t>{ptResourceList, ptAd1, ptTranslation}));
}

TEST_F(ServiceScenario, FailedDownloadLeavesTheServerOnceNoResourceRequestRemains) {
    SetServers({"http://s1/", "http://s2/"});
    AddServer("http://s1/", kAllNew);
    AddServer("http://s2/", {});
    // A table the user already has, which the failed download must not touch.
    WriteFile(dir / "Translit.ini", "users own table");
    net["http://s1/translit.ini"] = std::nullopt;
    client->NetworkChanged(true);
    Run();
    // The table stayed, its temporary went, and after s1's last page s2 was asked.
    EXPECT_EQ(ReadWholeFile(dir / "Translit.ini"), "users own table");
    EXPECT_FALSE(std::filesystem::exists(dir / "Translit.ini.part"));
    const Strings urls = loader.Urls();
    // s2's list is fetched once, after s1's last page, and s2's pages follow it.
    EXPECT_EQ(urls.back(), "http://s2/logo.jpg");
    EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://s2/"), 1);
    EXPECT_EQ(params.settings.serverIndex, 1);
}

// Stepped by hand so the translation can be queued while the last page is in transfer.
TEST_F(ServiceScenario, DownloadFailingOnTheLastServerLeavesTheTranslationWaiting) {
    AddServer("http://s1/", {});
    params.settings.userId = "u";
    params.languagePairs = {{"English", "Russian", "65538", "131073"}};
    WriteLanguageList(params.paths.languagesFile, params.languagePairs);
    WriteFile(dir / "Translit.ini", "[T]\r\n");
    net["http://s1/logo.jpg"] = std::nullopt;
    client->NetworkChanged(true);
    view.Deliver();
    loader.Reply(*net["http://s1/"]);
    // Five replies answer the ad's three pages and the logo's page and GIF; the Deliver after the
    // loop starts logo.jpg.
    for (int i = 0; i < 5; ++i) {
        view.Deliver();
        loader.Reply(*net[loader.requests.back().url]);
    }
    view.Deliver();
    Translate(u"x");  // queued behind logo.jpg, which is in transfer
    // Cleared so the next check sees only posts made by the failure itself.
    view.pendingPosts = 0;
    // With s1 the only server, the failed page leaves the translation queued, posts nothing and
    // starts no transfer.
    loader.Fail();
    EXPECT_EQ(view.pendingPosts, 0);
    EXPECT_EQ(QueuedTypes(), std::vector<std::uint8_t>{ptTranslation});
    EXPECT_FALSE(loader.busy);
}

TEST_F(ServiceScenario, CorruptedFramedReplyShowsOneErrorAndTheQueueGoesOn) {
    AddServer("http://s1/", kAllNew);
    // The header claims 99 bytes and carries 3.
    net["http://s1/userid"] = "type=3;length=99\r\nabc";
    client->NetworkChanged(true);
    Run();
    EXPECT_EQ(view.errors, Strings{std::string(kReceivedDataCorrupted)});
    // The identifier is not stored and its version stays 0, so it is fetched again; the languages
    // and pages after it still arrive.
    EXPECT_EQ(params.settings.userId, "");
    EXPECT_EQ(loader.Urls().back(), "http://s1/logo.jpg");
    EXPECT_EQ(view.Count("languages"), 1);
    Resources recorded;
    ReadResourceList(params.paths.resourcesFile, recorded);
    EXPECT_EQ(recorded[rkUserID].version, 0);
}

TEST_F(ServiceScenario, NewerProgramAsksOncePerServerPerRun) {
    SetServers({"http://s1/", "http://s2/"});
    AddServer("http://s1/", {{"Program", "2.0+5"}});
    AddServer("http://s2/", {{"Program", "2.0+5"}});
    view.askResult = kDialogYes;
    // A message pump runs inside the modal question: nothing may be sent meanwhile.
    std::size_t sentBefore = 0;
    // Runs inside AskForUpdate; the Deliver models the question's message pump, and no request may
    // go out meanwhile.
    view.duringAsk = [&] {
        sentBefore = loader.requests.size();
        view.Deliver();
        EXPECT_EQ(loader.requests.size(), sentBefore);
        EXPECT_FALSE(loader.busy);
    };
    client->NetworkChanged(true);
    Run();
    // One question in the first run, where s1's list is fetched once and s2 is never reached.
    EXPECT_EQ(view.Count("ask"), 1);
    EXPECT_EQ(view.Count("open http://s1/program"), 1);
    Strings urls = loader.Urls();
    EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://s1/"), 1);

    // Fetching s1's list again in this run (a cycle that comes back to it) asks nothing.
    client->SwitchServer();
    Run();
    // The cycle restarts at s2, so the next switch may wrap to s1.
    client->SetStartServerIndex(1);
    client->SwitchServer();
    Run();
    // s1's list is fetched a second time and asks nothing.
    EXPECT_EQ(params.settings.serverIndex, 0);
    EXPECT_EQ(view.Count("ask"), 2);  // once for s2
    urls = loader.Urls();
    EXPECT_EQ(std::count(urls.begin(), urls.end(), "http://s1/"), 2);
}

TEST_F(ServiceScenario, UpdateQuestionRespectsAskUpdateAndWebAddressesOnly) {
    struct Case {
        bool askUpdate;
        std::string program;  // the server's "Program" address
        int asks;
        int opens;
    };
    for (const Case& c : {Case{false, "http://s1/program", 0, 0},
                          Case{true, "http://s1/program", 1, 1},
                          Case{true, "file:///C:/windows/system32/calc.exe", 1, 0},
                          Case{true, "calc.exe", 1, 0}}) {
        SCOPED_TRACE(c.program);
        view.events.clear();
        // Cleared so every case fetches the list again.
        params.servers[0].visited = false;
        params.settings.askUpdate = c.askUpdate;
        view.askResult = kDialogYes;
        std::string list = ResourceListText("http://s1/", {{"Program", "9.0"}});
        list.replace(list.find("http://s1/program"), 17, c.program);
        net["http://s1/"] = list;
        client->NetworkChanged(true);
        Run();
        // With askUpdate false nothing is asked; with a non-web address the question is asked but
        // nothing is opened.
        EXPECT_EQ(view.Count("ask"), c.asks);
        EXPECT_EQ(static_cast<int>(std::count_if(view.events.begin(), view.events.end(),
                                                 [](const std::string& e) {
                                                     return e.rfind("open ", 0) == 0;
                                                 })),
                  c.opens);
    }
}

// A "Yes" is acted on even when the settings cannot be saved afterwards; the failure is told
// and the queue goes on.
TEST_F(ServiceScenario, UpdateYesSurvivesAFailedSettingsSave) {
    AddServer("http://s1/", {{"Program", "9.0"}});
    params.settings.userId = "u";
    params.languagePairs = {{"English", "Russian", "65538", "131073"}};
    WriteLanguageList(params.paths.languagesFile, params.languagePairs);
    WriteFile(dir / "Translit.ini", "[T]\r\n");
    view.askResult = kDialogYes;
    view.failSave = true;
    client->NetworkChanged(true);
    Run();
    EXPECT_EQ(view.Count("open http://s1/program"), 1);
    // The save was attempted once, its throw became the one shown message, and the pages still
    // followed.
    EXPECT_EQ(view.Count("save"), 1);
    EXPECT_EQ(view.errors, Strings{"Unable to write to QuillApp.ini"});
    EXPECT_EQ(loader.Urls().back(), "http://s1/logo.jpg");
}

TEST_F(ServiceScenario, SwitchServerCyclesOncePerRound) {
    // The three servers are never fetched here; only the index moves.
    SetServers({"a", "b", "c"}, 1);
    client->SetStartServerIndex(1);
    // From b: b to c and c to a succeed, and the move back to b, where the cycle began, fails and
    // leaves the index at 0.
    EXPECT_TRUE(client->SwitchServer());
    EXPECT_EQ(params.settings.serverIndex, 2);
    EXPECT_TRUE(client->SwitchServer());
    EXPECT_EQ(params.settings.serverIndex, 0);
    EXPECT_FALSE(client->SwitchServer());
    EXPECT_EQ(params.settings.serverIndex, 0);
    // One request of the type is ever queued, at the head.
    EXPECT_EQ(QueuedTypes(), std::vector<std::uint8_t>{ptResourceList});

    // With one server there is nowhere to switch, and the waiting translation stays queued as it
    // was.
    SetServers({"only"});
    client->SetStartServerIndex(0);
    Translate(u"x");
    const auto queued = QueuedTypes();
    EXPECT_FALSE(client->SwitchServer());
    EXPECT_EQ(QueuedTypes(), queued);

    // A cycle start outside the list (the list shrank) still ends.
    SetServers({"a", "b"});
    // Index 7 lies outside a two-server list; one switch succeeds and the next does not.
    client->SetStartServerIndex(7);
    EXPECT_TRUE(client->SwitchServer());
    EXPECT_FALSE(client->SwitchServer());
}

TEST_F(ServiceScenario, NewerTranslationReplacesTheOneInTransfer) {
    AddServer("http://s1/", {});
    params.remoteResources[rkTranslation].path = "http://s1/translate";
    Translate(u"first");
    view.Deliver();
    ASSERT_TRUE(loader.busy);
    EXPECT_EQ(view.events, Strings{"start 1"});

    Translate(u"second");  // cancels the transfer at once
    // The cancel reports at once, so "stop" follows before Translate returns.
    EXPECT_EQ(view.events, (Strings{"start 1", "stop"}));
    // Only the second translation remains.
    EXPECT_EQ(client->Queue().size(), 1u);
    Run();
    // Two requests: the cancelled one and the second text; the first text gets no reply.
    ASSERT_EQ(loader.requests.size(), 2u);
    EXPECT_NE(loader.requests[1].post.find("source=second"), std::string::npos);
    ASSERT_EQ(view.replies.size(), 1u);
    EXPECT_EQ(view.replies[0].first.sourceText, u"second");
}

TEST_F(ServiceScenario, HeadInsertedDuringATransferDoesNotTakeItsResult) {
    params.remoteResources[rkTranslation].path = "http://s1/translate";
    Translate(u"text");
    view.Deliver();
    ASSERT_TRUE(loader.busy);
    client->NetworkChanged(true);  // resource list goes to the head meanwhile
    EXPECT_EQ(QueuedTypes(), (std::vector<std::uint8_t>{ptResourceList, ptTranslation}));
    view.Deliver();
    // The resource list waits at the head until the translation ends.
    EXPECT_EQ(loader.requests.size(), 1u);  // nothing sent while the loader is busy

    // The reply goes to the translation in transfer, not to the new head, which stays queued.
    loader.Reply(Framed("2", "ok"));
    ASSERT_EQ(view.replies.size(), 1u);
    EXPECT_EQ(view.replies[0].first.sourceText, u"text");
    EXPECT_EQ(QueuedTypes(), std::vector<std::uint8_t>{ptResourceList});
}

TEST_F(ServiceScenario, LoaderCompletingInsideLoadFreesTheEntrySafely) {
    loader.failEmptyUrlAtOnce = true;  // no resource list yet: no translation address
    Translate(u"x");
    // Delivery sends the translation with an empty address, and the loader fails it inside Load;
    // one message is shown, the entry is gone and the only event is "stop".
    view.Deliver();
    EXPECT_EQ(view.errors, Strings{std::string(kServiceUnavailable)});
    EXPECT_TRUE(client->Queue().empty());
    EXPECT_EQ(view.events, Strings{"stop"});  // no indicator left running
}

TEST_F(ServiceScenario, NestedSendMessagesSendTheHeadOnce) {
    client->Enqueue(true, ptAd1);
    client->Enqueue(true, ptAd2);
    client->Enqueue(true, ptAd3);
    // Three enqueues post three send messages.
    EXPECT_EQ(view.pendingPosts, 3);
    client->SendNextPost();  // its message pump delivers the other two, which do nothing
    EXPECT_EQ(view.pendingPosts, 0);
    EXPECT_EQ(loader.requests.size(), 1u);
    client->SendNextPost();  // busy: nothing
    EXPECT_EQ(loader.requests.size(), 1u);
}

TEST_F(ServiceScenario, UnknownPostTypeStaysAtTheHead) {
    client->Enqueue(true, 13);
    // Cleared so SendNextPost is called directly, without posted messages.
    view.pendingPosts = 0;
    try {
        client->SendNextPost();
        // Reached only if no exception was thrown.
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unknown post type");
    }
    // The unknown entry is kept and no transfer starts.
    EXPECT_EQ(QueuedTypes(), std::vector<std::uint8_t>{13});
    EXPECT_FALSE(loader.busy);
}

// Damaged replies: each ends with a clear error or as if nothing came, and the files the
// program had are still there.
TEST_F(ServiceScenario, DamagedRepliesKeepTheFilesThereWere) {
    const std::string oldServers =
        "[List]\r\nServerCount=1\r\n[Server0]\r\nPath=http://s1/\r\n";
    const std::string oldLanguages =
        "[Params]\r\nPairCount=1\r\n[Pair0]\r\nLeftLanguage=English\r\nRightLanguage=Russian\r\n";
    struct Case {
        const char* name;
        const char* url;  // the reply to damage
        std::string body;
        bool error;
    };
    // One byte over kMaxFramedReply.
    const std::string huge(kMaxFramedReply + 1, 'x');
    for (const Case& c : {
             Case{"empty user id reply", "userid", "", true},
             Case{"only a CR", "userid", "\r", false},  // an empty identifier, asked again next run
             Case{"user id with a line break", "userid", Framed("3", "a\r\nServerIndex=5"), true},
             Case{"user id with NUL", "userid", Framed("3", std::string("a\0b", 3)), true},
             Case{"non-numeric length", "userid", "type=3;length=abc\r\nabc", true},
             Case{"oversized reply", "userid", huge, true},
             Case{"languages without a valid line", "languages", Framed("1", "junk\r\n,-\r\n"),
                  true},
             Case{"languages with NUL", "languages", Framed("1", std::string("1,a-\0b", 6)), true},
             Case{"empty languages", "languages", "", true},
             Case{"server list with an absurd count", "servers.ini",
                  "[List]\r\nServerCount=2147483647\r\n", false},
             Case{"empty server list", "servers.ini", "", false},
             Case{"empty translit table", "translit.ini", "", true},
             // Pages and pictures that cannot be shown go quietly; the old ones stay.
             Case{"empty page", "ad.html", "", false},
             Case{"binary page", "ad.html", std::string("<ht\0ml>", 7), false},
             Case{"empty picture", "ad.gif", "", false},
             Case{"picture without its signature", "ad.gif", "<html>not a picture", false},
             Case{"JPEG that is no JPEG", "ad.jpg", "GIF89a", false},
             // Six languages make 30 directions; a direction twice is no list either.
             Case{"languages with a direction twice", "languages",
                  Framed("1", "1,English-Russian\r\n2,german-english\r\n3,english-RUSSIAN\r\n"),
                  true},
             Case{"languages with 31 directions", "languages", Framed("1", [] {
                      std::string lines;
                      for (int i = 0; i < 31; ++i)
                          lines += std::to_string(i) + ",L" + std::to_string(i) + "-M\r\n";
                      return lines;
                  }()), true},
         }) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, fresh params and old files, so no case sees another's
        // results.
        TempDir folder;
        params = {};
        params.paths = MakePaths(folder / "QuillApp.exe");
        SetServers({"http://s1/"});
        WriteFile(params.paths.serversFile, oldServers);
        WriteFile(params.paths.languagesFile, oldLanguages);
        WriteFile(folder / "Translit.ini", "old table");
        WriteFile(folder / "ad.html", "old page");
        WriteFile(folder / "ad.gif", "GIF89a old");
        // The assignment also clears the client pointer, so it is set again on the next line.
        view = RecordingView{};
        view.client = client.get();
        net.clear();
        // The server list is fetched only where it is the damaged reply.
        auto versions = kAllNew;
        if (std::string(c.url) != "servers.ini") versions.erase("ServerList");
        AddServer("http://s1/", versions);
        // The damaged body replaces the normal one AddServer put there.
        net[std::string("http://s1/") + c.url] = c.body;
        client->NetworkChanged(true);
        Run();

        EXPECT_EQ(view.errors.size(), c.error ? 1u : 0u);
        const std::string url = c.url;
        // A rejected identifier may show another message; every other damaged reply must show
        // kReceivedDataCorrupted.
        if (!view.errors.empty() && url != "userid") {
            EXPECT_EQ(view.errors[0], kReceivedDataCorrupted);
        }
        EXPECT_EQ(ReadWholeFile(params.paths.serversFile), oldServers);
        EXPECT_EQ(params.servers.size(), 1u);
        if (url == "languages") {
            EXPECT_EQ(ReadWholeFile(params.paths.languagesFile), oldLanguages);
        } else if (url == "translit.ini") {
            EXPECT_EQ(ReadWholeFile(folder / "Translit.ini"), "old table");
        } else if (url == "ad.html") {
            EXPECT_EQ(ReadWholeFile(folder / "ad.html"), "old page");
            EXPECT_EQ(view.Count("ad"), 2);  // the picture and the JPEG, not the page
        } else if (url == "ad.gif") {
            EXPECT_EQ(ReadWholeFile(folder / "ad.gif"), "GIF89a old");
        } else if (url == "userid") {
            EXPECT_EQ(params.settings.userId, "");
        }
        // The queue went on to its end.
        EXPECT_EQ(loader.Urls().back(), "http://s1/logo.jpg");
        // Cleared so the next case's last address is its own.
        loader.requests.clear();
    }
}

TEST_F(ServiceScenario, DamagedResourceListLeavesTheServerAndKeepsOurAddresses) {
    SetServers({"http://s1/", "http://s2/"});
    AddServer("http://s2/", {});
    params.localResources[rkTranslation].path = "http://old/translate";
    WriteResourceList(params.paths.resourcesFile, params.localResources);
    // Three damaged lists: empty, a lone CR and three NUL bytes.
    for (std::string body : {std::string(), std::string("\r"), std::string("\0\0\0", 3)}) {
        const std::string before = ReadWholeFile(params.paths.resourcesFile);
        net["http://s1/"] = body;
        // Each round starts with both servers unvisited, at s1, with no remote addresses.
        params.servers[0].visited = params.servers[1].visited = false;
        params.settings.serverIndex = 0;
        view.errors.clear();
        loader.requests.clear();
        params.remoteResources = {};
        client->NetworkChanged(true);
        // Stepped by hand to check the state right after the damaged list, before Run goes on.
        view.Deliver();
        loader.Reply(body);
        EXPECT_EQ(view.errors, Strings{std::string(kReceivedDataCorrupted)});
        EXPECT_EQ(ReadWholeFile(params.paths.resourcesFile), before);
        // No address is taken from a damaged list, and the list file on disk is unchanged.
        EXPECT_EQ(params.remoteResources[rkTranslation].path, "");
        Run();
        // The second request of the round is s2's list: the server was left.
        EXPECT_EQ(loader.Urls()[1], "http://s2/");
    }
}

// Every download carries the limit of its use; one over it is a corrupt reply: one clear
// message, the old data kept, the server kept, the queue going on.
TEST_F(ServiceScenario, OversizedDownloadsAreCorruptRepliesThatKeepTheOldData) {
    AddServer("http://s1/", kAllNew);
    WriteFile(params.paths.languagesFile, "old languages");
    WriteFile(dir / "ad.html", "old page");
    // The limit each address must be requested with.
    const std::map<std::string, std::uint64_t> limits = {
        {"http://s1/", kMaxListReply},           {"http://s1/servers.ini", kMaxListReply},
        {"http://s1/userid", kMaxListReply},     {"http://s1/languages", kMaxListReply},
        {"http://s1/translit.ini", kMaxListReply}, {"http://s1/ad.html", kMaxPageReply},
        {"http://s1/logo.jpg", kMaxPageReply},   {"http://s1/translate", kMaxTranslationReply}};
    client->NetworkChanged(true);
    Translate(u"text");
    // Driven by hand because three addresses answer TooLarge instead of their body.
    for (int i = 0; i < 100 && (view.pendingPosts > 0 || loader.busy); ++i) {
        view.Deliver();
        if (!loader.busy) break;
        const std::string url = loader.requests.back().url;
        if (url == "http://s1/languages" || url == "http://s1/ad.html" ||
            url == "http://s1/translate")
            loader.TooLarge();
        else
            loader.Reply(*net[url]);
    }
    for (const auto& r : loader.requests) {
        if (limits.contains(r.url)) EXPECT_EQ(r.maxSize, limits.at(r.url)) << r.url;
    }
    // One message for each of the three oversized downloads.
    EXPECT_EQ(view.errors, Strings(3, std::string(kReceivedDataCorrupted)));
    EXPECT_EQ(ReadWholeFile(params.paths.languagesFile), "old languages");
    EXPECT_EQ(ReadWholeFile(dir / "ad.html"), "old page");
    EXPECT_FALSE(std::filesystem::exists(dir / "ad.html.part"));
    EXPECT_TRUE(view.replies.empty());
    // Oversized replies do not switch servers, and the queue runs to its last page.
    EXPECT_EQ(params.settings.serverIndex, 0);
    EXPECT_EQ(loader.Urls().back(), "http://s1/logo.jpg");
    EXPECT_TRUE(client->Queue().empty());
}

// A failed write of Languages.ini changes nothing: the pairs shown and the pairs a direction is
// taken from stay the old list the file still holds.
TEST_F(ServiceScenario, FailedLanguageListWriteKeepsMemoryAndDiskAlike) {
    AddServer("http://s1/", kAllNew);
    const LanguagePairs old = {{"English", "Spanish", "2097153", "65568"}};
    WriteLanguageList(params.paths.languagesFile, old);
    params.languagePairs = old;
    const std::string oldFile = ReadWholeFile(params.paths.languagesFile);
    std::filesystem::path saving = params.paths.languagesFile;
    saving += ".saving";
    // A directory with the name the save writes its copy to makes that write fail.
    std::filesystem::create_directory(saving);  // the atomic save cannot write its copy
    client->NetworkChanged(true);
    Run();
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_NE(view.errors[0].find("Unable to write to"), std::string::npos) << view.errors[0];
    // The view is not told of a list it did not get.
    EXPECT_EQ(view.Count("languages"), 0);
    EXPECT_EQ(ReadWholeFile(params.paths.languagesFile), oldFile);
    LanguagePairs onDisk;
    ReadLanguageList(params.paths.languagesFile, onDisk);
    ASSERT_EQ(params.languagePairs.size(), 1u);
    EXPECT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(params.languagePairs[0].toRightCode, onDisk[0].toRightCode);
    EXPECT_EQ(params.localResources[rkLanguages].version, 0);  // fetched again next time

    // Once the file can be written, the new list goes to both at once.
    std::filesystem::remove(saving);
    // The cycle restarts at s1, unvisited, so the list and languages are fetched again.
    client->SetStartServerIndex(0);
    params.servers[0].visited = false;
    client->NetworkChanged(true);
    Run();
    ReadLanguageList(params.paths.languagesFile, onDisk);
    EXPECT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(params.languagePairs.size(), 2u);
    EXPECT_EQ(view.Count("languages"), 1);
}

// A translation asked for while the "not available" box is open is neither taken for the failed
// one nor lost: it is sent when the box closes and its reply is shown.
TEST_F(ServiceScenario, TranslationAskedWhileTheBoxIsOpenIsSentAndShownAfterIt) {
    AddServer("http://s1/", {});
    params.settings.userId = "u";
    params.languagePairs = {{"English", "Russian", "65538", "131073"}};
    WriteLanguageList(params.paths.languagesFile, params.languagePairs);
    WriteFile(dir / "Translit.ini", "[T]\r\n");
    client->NetworkChanged(true);
    Run();
    net["http://s1/translate"] = std::nullopt;
    int asked = 0;
    // Runs inside ShowErrorMessage; the counter makes it act only for the first box.
    view.duringError = [&] {
        if (asked++ > 0) return;
        // The second translation will succeed.
        net["http://s1/translate"] = Framed("2", "second");
        Translate(u"second");
        // The box's own message loop runs: nothing may go out while it is open.
        view.Deliver();
        EXPECT_FALSE(loader.busy);
    };
    Translate(u"first");
    Run();
    // One box, for the first text, and one reply, for the second.
    EXPECT_EQ(view.errors, Strings{std::string(kServiceUnavailable)});
    ASSERT_EQ(view.replies.size(), 1u);
    EXPECT_EQ(view.replies[0].first.sourceText, u"second");
    EXPECT_EQ(view.replies[0].second, Framed("2", "second"));
    EXPECT_TRUE(client->Queue().empty());
}

}  // namespace
}  // namespace quill::test

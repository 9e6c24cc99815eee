// A scripted loader, a recording view and a small network of fake servers for playing whole
// service scenarios without a window or a socket.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config_test_util.h"
#include "core/config/params.h"
#include "core/service/loader.h"
#include "core/service/service_client.h"
#include "core/service/service_view.h"
#include "core/support/error.h"

namespace quill::test {

// Widens each byte to one UTF-16 unit with the same value, so byte 0xE9 becomes U+00E9; SetUp
// passes it to the client as its system-text conversion.
inline std::u16string Latin1(std::string_view bytes) {
    std::u16string s;
    for (char c : bytes) s += static_cast<char16_t>(static_cast<unsigned char>(c));
    return s;
}
inline std::string ToLatin1(std::u16string_view text) {
    std::string s;
    for (char16_t c : text) s += c < 0x100 ? static_cast<char>(c) : '?';
    return s;
}

// Stands in for the client's loader: each Load is recorded, one transfer at a time is held open,
// and it ends only when the test calls Reply, Fail, TooLarge or Cancel, each of which reports
// through client->HttpLoaderComplete, so client must be set before any transfer ends.
class ScriptedLoader : public Loader {
public:
    // The arguments of one Load call, kept so a test can check the address, the target file, the
    // POST body and the size limit it was given.
    struct Request {
        std::string url;
        std::filesystem::path file;
        std::string post;
        std::uint64_t maxSize = 0;
    };
    // In call order; the last entry is the running transfer whenever busy is set.
    std::vector<Request> requests;
    // The body of the last transfer made to memory; it is emptied when a transfer went to a file
    // or failed.
    std::string data;
    bool busy = false;
    bool failEmptyUrlAtOnce = false;  // completes inside Load, as a loader may for a bad URL
    ServiceClient* client = nullptr;

    bool Busy() const override { return busy; }
    void Load(const std::string& url, const std::filesystem::path& file,
              const std::string& post, std::uint64_t maxSize) override {
        // A non-fatal check, so a second Load is still recorded and the test goes on to show what
        // followed it.
        EXPECT_FALSE(busy) << "a second transfer while one runs";
        busy = true;
        requests.push_back({url, file, post, maxSize});
        // Fail runs before Load returns, so the client sees its completion re-entrantly, from
        // inside its own Load call.
        if (failEmptyUrlAtOnce && url.empty()) Fail();
    }
    void Cancel() override {
        // An idle loader reports nothing, so a second Cancel produces no second rrCancel.
        if (!busy) return;
        // Cleared before the callback so the client can start its next transfer from inside
        // HttpLoaderComplete.
        busy = false;
        client->HttpLoaderComplete(RequestResult::rrCancel);
    }
    const std::string& Data() const override { return data; }

    // The running transfer ends with this body (to its file or to memory).
    void Reply(const std::string& body) {
        ASSERT_TRUE(busy);
        const Request& r = requests.back();
        // A request with a target file gets the body written there and leaves Data() empty; one
        // without exposes the body through Data().
        if (!r.file.empty()) {
            WriteFile(r.file, body);
            data.clear();
        } else {
            data = body;
        }
        // Cleared before the completion call for the same reason as in Cancel.
        busy = false;
        client->HttpLoaderComplete(RequestResult::rrComplete);
    }
    // Ends the running transfer with result, rrError by default, and keeps no data from it.
    void Fail(RequestResult result = RequestResult::rrError) {
        ASSERT_TRUE(busy);
        data.clear();
        busy = false;
        client->HttpLoaderComplete(result);
    }
    // The running transfer passed its limit: a loader keeps nothing of it.
    void TooLarge() { Fail(RequestResult::rrTooLarge); }
    std::vector<std::string> Urls() const {
        std::vector<std::string> urls;
        for (const Request& r : requests) urls.push_back(r.url);
        return urls;
    }
};

// Stands in for the window: every call becomes a string in events, shown messages go to errors,
// and posted send messages are only counted, so a test decides when they are delivered.
class RecordingView : public ServiceView {
public:
    std::vector<std::string> events;  // what the window was asked to do, in order
    std::vector<std::string> errors;  // messages shown
    // Send messages posted and not yet delivered; each delivery makes one SendNextPost call.
    int pendingPosts = 0;
    // The answer AskForUpdate returns; No unless a test sets it.
    int askResult = kDialogNo;
    std::function<void()> duringAsk;  // runs inside the "modal" question
    std::function<void()> duringError;  // runs inside an error box
    // Each translation reply with a copy of the item it answers, in arrival order.
    std::vector<std::pair<TranslateItem, std::string>> replies;
    ServiceClient* client = nullptr;

    void PostSendNextPost() override { ++pendingPosts; }
    // Delivers at once, as a modal message pump would, so a client that calls this in
    // mid-operation re-enters SendNextPost.
    void ProcessPendingMessages() override { Deliver(); }
    // Delivers the posted send messages like a message loop does.
    void Deliver() {
        // The count is read again on every turn, so posts made by SendNextPost during delivery are
        // delivered in the same call.
        while (pendingPosts > 0) {
            --pendingPosts;
            client->SendNextPost();
        }
    }
    void StartTranslatingIndicator(std::uint8_t kind) override {
        events.push_back("start " + std::to_string(kind));
    }
    void StopTranslatingIndicator() override { events.push_back("stop"); }
    void EnableTranslate() override { events.push_back("enable"); }
    int AskForUpdate() override {
        events.push_back("ask");
        // Runs before the answer is returned, so a test can act while the question is still open.
        if (duringAsk) duringAsk();
        return askResult;
    }
    void OpenDownloadPage(const std::string& url) override { events.push_back("open " + url); }
    void ReloadAdPane() override { events.push_back("ad"); }
    void ReloadLogoPane() override { events.push_back("logo"); }
    void ReloadTranslitTable() override { events.push_back("translit"); }
    void LanguageListChanged() override { events.push_back("languages"); }
    void ShowErrorMessage(std::string_view text) override {
        errors.emplace_back(text);
        if (duringError) duringError();
    }
    // Rethrows the exception being handled to read its message, so it is only usable inside a
    // catch block; an exception not derived from std::exception leaves this method again.
    void ReportCurrentException() override {
        try {
            throw;
        } catch (const std::exception& e) {
            errors.emplace_back(e.what());
        }
    }
    bool failSave = false;  // SaveSettings throws as a full disk would make it
    void SaveSettings() override {
        events.push_back("save");
        // The event is recorded before the throw, so a failed save still counts as one "save".
        if (failSave) throw Error("Unable to write to QuillApp.ini");
    }
    void TranslationReply(const TranslateItem& item, const std::string& body) override {
        replies.emplace_back(item, body);
    }
    // Counts exact matches only: Count("start") does not match "start 1".
    int Count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

// Resource-list text for a server at `base`; `versions` by section ("Program" may carry
// a build as "2.5+17").
inline std::string ResourceListText(const std::string& base,
                                    const std::map<std::string, std::string>& versions = {}) {
    // The file name for each section; at() throws std::out_of_range for a section of
    // kResourceSections missing here, so both must name the same sections.
    static const std::map<std::string, std::string> kPaths = {
        {"ServerList", "servers.ini"}, {"Program", "program"},     {"UserID", "userid"},
        {"Translit", "translit.ini"},  {"Languages", "languages"}, {"Translation", "translate"},
        {"Support", "support"},        {"Ad1", "ad.html"},         {"Ad2", "ad.gif"},
        {"Ad3", "ad.jpg"},             {"Logo1", "logo.html"},     {"Logo2", "logo.gif"},
        {"Logo3", "logo.jpg"}};
    std::string text;
    for (std::string_view section : kResourceSections) {
        std::string name(section);
        text += "[" + name + "]\r\nPath=" + base + kPaths.at(name) + "\r\n";
        auto v = versions.find(name);
        if (v != versions.end()) {
            std::string version = v->second, build;
            // Split at the first '+': "2.5+17" gives Version=2.5 and Build=17, "9.0" gives
            // Version=9.0 alone; a section absent from versions gets no Version line.
            if (auto plus = version.find('+'); plus != version.npos) {
                build = version.substr(plus + 1);
                version.resize(plus);
            }
            text += "Version=" + version + "\r\n";
            if (!build.empty()) text += "Build=" + build + "\r\n";
        }
    }
    return text;
}

// The header names the payload's byte count: Framed("2", "privet") gives
// "type=2;length=6\r\nprivet".
inline std::string Framed(std::string_view type, std::string_view payload) {
    return "type=" + std::string(type) + ";length=" + std::to_string(payload.size()) + "\r\n" +
           std::string(payload);
}

// A program folder, its lists and a client wired to the fakes; `net` answers requests by
// URL (nullopt: the server cannot be reached).
class ServiceFixture : public ::testing::Test {
protected:
    TempDir dir;
    Params params;
    ScriptedLoader loader;
    RecordingView view;
    // Keyed by full address; Run fails a transfer whose address is missing here or maps to
    // nullopt.
    std::map<std::string, std::optional<std::string>> net;
    // Declared last, so it is destroyed before the loader and view whose pointers lead back to it.
    std::unique_ptr<ServiceClient> client;

    // Paths and one server are set before the client is built; the fakes get the client pointer
    // afterwards, as they need it only to report completions and deliver posts.
    void SetUp() override {
        params.paths = MakePaths(dir / "QuillApp.exe");
        SetServers({"http://s1/"});
        client = std::make_unique<ServiceClient>(
            params, loader, view, SystemText{Latin1, ToLatin1, FoldAscii, {}});
        loader.client = view.client = client.get();
    }

    // Every server gets rank 1; index is stored without a range check.
    void SetServers(const std::vector<std::string>& paths, std::int32_t index = 0) {
        params.servers.clear();
        for (const auto& p : paths) params.servers.push_back({p, 1});
        params.settings.serverIndex = index;
    }

    // A server at base with every resource at `versions` and ordinary content.
    void AddServer(const std::string& base, const std::map<std::string, std::string>& versions) {
        // The resource list is served at the base address itself.
        net[base] = ResourceListText(base, versions);
        // The served list names s1 and s2 whatever base is, so replacing the list keeps both test
        // servers.
        net[base + "servers.ini"] =
            "[List]\r\nServerCount=2\r\n[Server0]\r\nPath=http://s1/\r\nRank=1\r\n"
            "[Server1]\r\nPath=http://s2/\r\nRank=2\r\n";
        // The identifier carries base, so a test can tell which server supplied it.
        net[base + "userid"] = Framed("3", "ID-" + base);
        // Three lines that the first scenario expects to become two language pairs.
        net[base + "languages"] =
            Framed("1", "20001,Russian-English\r\n10002,English-Russian\r\n"
                        "40001,German-English\r\n");
        net[base + "translit.ini"] = "[Translit]\r\nA=a\r\n";
        for (const char* page : {"ad.html", "logo.html"})
            net[base + page] = std::string("page ") + page;
        for (const char* picture : {"ad.gif", "logo.gif"})
            net[base + picture] = std::string("GIF89a picture ") + picture;
        for (const char* picture : {"ad.jpg", "logo.jpg"})
            net[base + picture] = std::string("\xFF\xD8\xFF picture ") + picture;
        net[base + "translate"] = Framed("2", "privet");
    }

    // Delivers messages and answers transfers from `net` until nothing moves.
    void Run(int maxTransfers = 100) {
        for (int i = 0; i < maxTransfers; ++i) {
            view.Deliver();
            if (!loader.busy) return;
            // The newest request is the running one, as the loader holds one transfer at a time.
            auto reply = net.find(loader.requests.back().url);
            if (reply == net.end() || !reply->second)
                loader.Fail();
            else
                loader.Reply(*reply->second);
        }
        FAIL() << "the queue never came to rest";
    }

    std::unique_ptr<TranslateItem> Item(std::u16string text, std::uint8_t kind = 1) {
        auto item = std::make_unique<TranslateItem>();
        item->kind = kind;
        item->sourceText = std::move(text);
        // Every item gets the same fixed direction; the translation tests expect it back in the
        // POST body as "directions=131073".
        item->direction = "131073";
        return item;
    }
    void Translate(std::u16string text) {
        auto item = Item(text);
        // The text goes both into the item and as a separate argument.
        client->RequestTranslation(std::move(item), text);
    }
    // Post types from the queue's head to its tail.
    std::vector<std::uint8_t> QueuedTypes() const {
        std::vector<std::uint8_t> types;
        for (const auto& e : client->Queue()) types.push_back(e->postType);
        return types;
    }
};

}  // namespace quill::test

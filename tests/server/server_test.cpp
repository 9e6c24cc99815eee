// quillon-server in-process on a free loopback port, spoken to with cpp-httplib's client: framing,
// lists, the translation form, and the test-mode scripts and request log.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "server/codec.h"
#include "server/http.h"
#include "server/ini.h"
#include "server/service.h"

namespace quill::server {
namespace {

// Runs a Service behind an HttpServer on a free loopback port for one test, with TestTranslator in
// test mode and UnavailableTranslator otherwise.
class Running {
public:
    explicit Running(bool test_mode, std::string base_url = {}) {
        std::unique_ptr<Translator> translator;
        if (test_mode) {
            translator = std::make_unique<TestTranslator>();
        } else {
            translator = std::make_unique<UnavailableTranslator>();
        }
        // The handlers dereference service_, which is created only after Listen because the
        // default base URL needs the port; no request is served before Run starts, and by then
        // service_ is set.
        http_ = std::make_unique<HttpServer>(
            [this](const Request& r) { return service_->Handle(r); },
            [this](const Request& r) { return service_->BodyLimit(r); });
        port_ = http_->Listen("127.0.0.1", 0);
        if (base_url.empty()) base_url = "http://127.0.0.1:" + std::to_string(port_) + "/";
        service_ = std::make_unique<Service>(
            ServiceOptions{QUILLON_SERVER_CONTENT, base_url, test_mode}, std::move(translator));
        runner_ = std::thread([this] { http_->Run(); });
    }
    // The service shuts down first, then the server stops so Run returns and the thread can be
    // joined.
    ~Running() {
        service_->Shutdown();
        http_->Stop();
        runner_.join();
    }

    std::unique_ptr<httplib::Client> Client(int read_timeout_ms = 5000) const {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // The timeout is split into seconds and microseconds: 300 ms gives 0 s and 300000 µs, 5000
        // ms gives 5 s and 0 µs.
        client->set_read_timeout(read_timeout_ms / 1000, (read_timeout_ms % 1000) * 1000);
        return client;
    }
    // Appends a step to path's script; query without "path=".
    void Script(const std::string& path, const std::string& query, const std::string& body = {}) {
        // Each call uses a new client; the body becomes the scripted reply's body.
        auto res = Client()->Post(("/_control/script?path=" + path + "&" + query).c_str(), body,
                                  "application/octet-stream");
        // These ASSERTs end only this helper; the calling test goes on with the failure recorded.
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200) << res->body;
    }

private:
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<Service> service_;
    int port_ = 0;
    std::thread runner_;
};

// Splits a framed reply into its header line and payload.
std::pair<std::string, std::string> Unframe(const std::string& body) {
    // Everything after the first CR LF, further CR LFs included, is the payload; a body with none
    // gives two empty strings.
    std::size_t cr = body.find("\r\n");
    if (cr == std::string::npos) return {};
    return {body.substr(0, cr), body.substr(cr + 2)};
}

TEST(Framing, LengthCountsUtf16Units) {
    struct Case {
        std::string payload;
        std::size_t units;
    } cases[] = {
        {"", 0},
        {"hello", 5},
        {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 6},  // привет: 2 bytes, 1 unit each
        {"\xE2\x82\xAC 5", 3},                                 // euro sign: 3 bytes, 1 unit
        {"a\xF0\x9F\x98\x80" "b", 4},                          // U+1F600: 4 bytes, 2 units
    };
    for (const auto& c : cases) {
        // The header is "type=" and "length=" separated by a semicolon, then CR LF directly
        // followed by the payload bytes.
        EXPECT_EQ(Frame("2", c.payload), "type=2;length=" + std::to_string(c.units) + "\r\n" +
                                             c.payload);
    }
}

TEST(Form, DecodesAndRejectsBadEscapes) {
    struct Case {
        const char* body;
        bool ok;
        FormFields fields;
    } cases[] = {
        {"a=1&b=x+y%2B%26z", true, {{"a", "1"}, {"b", "x y+&z"}}},
        {"source=%D0%BF%c3%a9", true, {{"source", "\xD0\xBF\xC3\xA9"}}},
        {"&&userid=&x", true, {{"userid", ""}, {"x", ""}}},
        {"a=%4", false, {}},
        {"a=%G1", false, {}},
        {"a=%", false, {}},
        {"%zz=1", false, {}},
    };
    for (const auto& c : cases) {
        // A form decodes whole or fails whole: one bad escape, in a name or a value, gives
        // nullopt. "+" becomes a space while "%2B" stays a plus, lower-case hex digits are
        // accepted, empty pieces between "&" are skipped and a name without "=" gets an empty
        // value.
        auto fields = ParseForm(c.body);
        ASSERT_EQ(fields.has_value(), c.ok) << c.body;
        if (c.ok) {
            EXPECT_EQ(*fields, c.fields) << c.body;
        }
    }
}

TEST(Protocol, ResourceListPointsAtBaseUrl) {
    // The base URL names another host and port, so every path in the list must come from it rather
    // than from the server's own address.
    Running server(false, "http://example.test:81/q/");
    // "/" and "/resources.ini" give the same list.
    for (const char* path : {"/", "/resources.ini"}) {
        auto res = server.Client()->Get(path);
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 200);
        Ini list = Ini::Parse(res->body);
        const char* sections[] = {"ServerList", "Program", "UserID", "Translit", "Languages",
                                  "Translation", "Support", "Ad1", "Ad2", "Ad3",
                                  "Logo1", "Logo2", "Logo3"};
        for (const char* s : sections) {
            EXPECT_EQ(list.Get(s, "Path").rfind("http://example.test:81/q/", 0), 0u) << s;
            EXPECT_FALSE(list.Get(s, "Version").empty()) << s;
        }
        EXPECT_EQ(list.Get("Translation", "Path"), "http://example.test:81/q/translate");
        EXPECT_EQ(list.Get("Program", "Version"), "3.0");
        EXPECT_EQ(list.Get("Program", "Build"), "11");
    }
    auto servers = Ini::Parse(server.Client()->Get("/servers.ini")->body);
    EXPECT_EQ(servers.Get("List", "ServerCount"), "1");
    EXPECT_EQ(servers.Get("Server0", "Path"), "http://example.test:81/q/");
}

TEST(Protocol, LanguageListHasBothDirectionsOfEachPair) {
    // The test translator serves every direction of the content folder's list.
    Running server(true);
    auto res = server.Client()->Get("/languages");
    ASSERT_TRUE(res);
    auto [header, payload] = Unframe(res->body);
    // The payload is ASCII, so its byte count equals its UTF-16 length.
    EXPECT_EQ(header, "type=1;length=" + std::to_string(payload.size()));
    // The client's parser: "code,Source-Target", lines ending in CR LF.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = payload.find("\r\n", at)) != std::string::npos;
         at = end + 2) {
        lines.push_back(payload.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 30u);
    // 131073 is 1 | 2 << 16, English to Russian, and 1048608 is 32 | 16 << 16, Spanish to Italian.
    EXPECT_EQ(lines[0], "131073,English-Russian");
    EXPECT_EQ(lines[1], "65538,Russian-English");
    EXPECT_EQ(lines[29], "1048608,Spanish-Italian");
    EXPECT_EQ(payload.substr(payload.size() - 2), "\r\n");

    // Without an engine no direction is offered.
    Running bare(false);
    // The unavailable translator offers no direction, so the payload is empty and its length 0.
    EXPECT_EQ(bare.Client()->Get("/languages")->body, "type=1;length=0\r\n");
}

TEST(Protocol, UserIdIsFramedAndNewEachTime) {
    Running server(false);
    auto first = Unframe(server.Client()->Get("/userid")->body);
    auto second = Unframe(server.Client()->Get("/userid")->body);
    EXPECT_EQ(first.first, "type=3;length=32");
    EXPECT_EQ(first.second.size(), 32u);
    // Two calls on separate connections must give different IDs.
    EXPECT_NE(first.second, second.second);
}

TEST(Protocol, FilesAndErrors) {
    Running server(false);
    auto client = server.Client();
    auto gif = client->Get("/ad.gif");
    ASSERT_TRUE(gif);
    EXPECT_EQ(gif->status, 200);
    EXPECT_EQ(gif->body.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif->get_header_value("Content-Type"), "image/gif");
    EXPECT_EQ(client->Get("/nothing")->status, 404);
    // Known paths with the wrong method give 405, unknown paths 404.
    EXPECT_EQ(client->Get("/translate")->status, 405);
    EXPECT_EQ(client->Post("/languages", "", "text/plain")->status, 405);
    // Control paths exist only in test mode.
    EXPECT_EQ(client->Get("/_control/count?path=/")->status, 404);
}

// Direction 131073 is English to Russian; userid decodes to "ab+c" and the source is UTF-8 escaped
// byte by byte.
const std::string kGoodForm =
    "appid=1&userid=ab%2Bc&directions=131073&source=%D0%BF%D1%80%D0%B8+%F0%9F%98%80";

TEST(Translate, AnswersFramedUtf8InTestMode) {
    Running server(true);
    auto res = server.Client()->Post("/translate", kGoodForm, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // "[English>Russian] " is 18 units, "при" 3, the space 1, U+1F600 2.
    EXPECT_EQ(res->body, "type=2;length=24\r\n[English>Russian] \xD0\xBF\xD1\x80\xD0\xB8 "
                         "\xF0\x9F\x98\x80");
}

TEST(Translate, WithoutEngineIsUnavailable) {
    Running server(false);
    auto res = server.Client()->Post("/translate", kGoodForm, "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    // Without an engine even a valid form is refused with 503.
    EXPECT_EQ(res->status, 503);
}

TEST(Translate, RefusesBadRequests) {
    Running server(true);
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {"appid=1&userid=&directions=131073&source=%D0", 400},   // cut UTF-8
        {"appid=1&userid=&directions=131073&source=%C0%AF", 400},  // overlong
        {"appid=1&userid=&directions=131073&source=%zz", 400},
        {"appid=1&userid=&directions=131073", 400},
        {"appid=1&userid=&directions=131073&source=a&source=b", 400},
        {"appid=x&userid=&directions=131073&source=a", 400},
        {"appid=1&userid=&directions=65537&source=a", 400},  // English to English
        {"appid=1&userid=&directions=0&source=a", 400},
        {"appid=1&userid=&directions=-131073&source=a", 400},
        {"appid=1&userid=&directions=131073&source=" + std::string(70000, 'a'), 413},
        {"appid=1&userid=&directions=131073&source=", 200},
    };
    for (const auto& c : cases) {
        auto res = server.Client()->Post("/translate", c.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(res) << c.body.substr(0, 80);
        EXPECT_EQ(res->status, c.status) << c.body.substr(0, 80);
    }
    // The form itself is valid; only the content type makes it 415.
    auto json = server.Client()->Post("/translate", kGoodForm, "application/json");
    EXPECT_EQ(json->status, 415);
}

TEST(TestMode, ScriptSequenceThenAlwaysThenNormalAnswer) {
    Running server(true);
    // Steps queue per path and are answered in order; repeat=2 serves the second step twice, and
    // its escaped header value decodes to "two" after the colon.
    server.Script("/t/seq", "status=500", "first");
    server.Script("/t/seq", "status=200&repeat=2&header=X-Step:%20two", "second");
    auto client = server.Client();
    auto a = client->Get("/t/seq");
    EXPECT_EQ(a->status, 500);
    EXPECT_EQ(a->body, "first");
    for (int i = 0; i < 2; ++i) {
        auto b = client->Get("/t/seq");
        EXPECT_EQ(b->status, 200);
        EXPECT_EQ(b->body, "second");
        EXPECT_EQ(b->get_header_value("X-Step"), "two");
    }
    // Once its steps are used up, a path with no handler of its own gives 404.
    EXPECT_EQ(client->Get("/t/seq")->status, 404);  // script used up

    // A scripted protocol path answers the script forever, then nothing else.
    server.Script("/userid", "repeat=always", "type=3;length=9\r\nbroken");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(client->Get("/userid")->body, "type=3;length=9\r\nbroken");
}

TEST(TestMode, LengthFaults) {
    Running server(true);
    const std::string body(100, 'x');
    server.Script("/t/none", "length=none", body);
    server.Script("/t/cut", "truncate=10", body);
    server.Script("/t/long", "length=500", body);
    server.Script("/t/close", "action=close");
    server.Script("/t/chunked", "length=chunked&chunk_bytes=30", body);

    // Without a Content-Length the client reads until the connection closes and still gets all 100
    // bytes.
    auto none = server.Client()->Get("/t/none");  // read until the server closes
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_header("Content-Length"));
    EXPECT_EQ(none->body, body);
    // Each of these scripts leaves the client without a complete reply, so the request fails.
    for (const char* path : {"/t/cut", "/t/long", "/t/close"}) {
        auto res = server.Client()->Get(path);
        EXPECT_FALSE(res) << path;
    }
    // The 30-byte chunks reassemble into the same 100 bytes.
    auto chunked = server.Client()->Get("/t/chunked");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(chunked->body, body);
}

TEST(TestMode, DelaysOutlastAClientTimeout) {
    Running server(true);
    server.Script("/t/late", "delay_ms=1500", "late");
    server.Script("/t/slow", "chunk_bytes=4&chunk_delay_ms=600", "slow body!");
    // A 300 ms read timeout; the 1500 ms delay and the 600 ms gap between four-byte chunks each
    // exceed it.
    auto impatient = server.Client(300);
    auto late = impatient->Get("/t/late");
    ASSERT_FALSE(late);
    // A timeout while waiting for the reply is reported as a read error.
    EXPECT_EQ(late.error(), httplib::Error::Read);
    EXPECT_FALSE(impatient->Get("/t/slow"));

    server.Script("/t/slow2", "chunk_bytes=4&chunk_delay_ms=100", "slow body!");
    auto start = std::chrono::steady_clock::now();
    auto patient = server.Client()->Get("/t/slow2");
    ASSERT_TRUE(patient);
    EXPECT_EQ(patient->body, "slow body!");
    // Ten bytes in four-byte chunks make three chunks with at least two 100 ms pauses between
    // them, so the reply takes 200 ms or more.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

TEST(TestMode, RequestLogPerPath) {
    Running server(true);
    auto client = server.Client();
    // The explicit length keeps the NUL and the bytes after it; built from the literal alone the
    // string would stop at the NUL.
    const std::string body("a\0\xFF=&b", 6);
    client->Post("/t/log?x=1&y=%20", body, "application/x-www-form-urlencoded");
    client->Get("/t/log");
    client->Get("/t/other");

    // wait answers 200 with the count once the path has that many logged requests, and 408 if the
    // timeout passes first.
    auto wait = client->Get("/_control/wait?path=/t/log&count=2&timeout_ms=2000");
    EXPECT_EQ(wait->status, 200);
    EXPECT_EQ(wait->body, "2\n");
    EXPECT_EQ(client->Get("/_control/count?path=/t/other")->body, "1\n");
    auto missing = client->Get("/_control/wait?path=/t/none&count=1&timeout_ms=100");
    EXPECT_EQ(missing->status, 408);

    std::string log = client->Get("/_control/log?path=/t/log")->body;
    // The log keeps the target and query exactly as sent, escapes included, next to the path.
    EXPECT_NE(log.find("request 0\nmethod POST\ntarget /t/log?x=1&y=%20\npath /t/log\n"
                       "query x=1&y=%20\nversion HTTP/1.1\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("header Content-Type: application/x-www-form-urlencoded\n"),
              std::string::npos);
    // Bodies are logged as a byte count and base 64, so NUL and 0xFF survive the text log.
    EXPECT_NE(log.find("body-length 6\nbody-base64 " + Base64Encode(body) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("request 1\nmethod GET\n"), std::string::npos);
    EXPECT_EQ(log.find("request 2"), std::string::npos);

    // body returns request 0's raw bytes; index 2 is past the two logged requests.
    EXPECT_EQ(client->Get("/_control/body?path=/t/log&index=0")->body, body);
    EXPECT_EQ(client->Get("/_control/body?path=/t/log&index=2")->status, 404);

    // reset clears only the named path's log.
    client->Post("/_control/reset?path=/t/log", "", "text/plain");
    EXPECT_EQ(client->Get("/_control/count?path=/t/log")->body, "0\n");
    EXPECT_EQ(client->Get("/_control/count?path=/t/other")->body, "1\n");
}

TEST(TestMode, BadScriptsAreRefused) {
    Running server(true);
    auto client = server.Client();
    for (const char* query : {"status=abc", "path=relative", "path=/_control/log",
                              "length=some", "repeat=0", "action=explode", "colour=red",
                              "header=NoColon"}) {
        // Queries that do not set path themselves get a valid one, so each case tests only its own
        // bad field; the cases that do set path try a relative path and a control path as targets.
        std::string target = std::string("/_control/script?") +
                             (std::string(query).rfind("path=", 0) == 0 ? "" : "path=/t/x&") + query;
        auto res = client->Post(target.c_str(), "", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << query;
    }
    // A script with no path at all is refused as well.
    EXPECT_EQ(client->Post("/_control/script?status=200", "", "text/plain")->status, 400);
}

}  // namespace
}  // namespace quill::server

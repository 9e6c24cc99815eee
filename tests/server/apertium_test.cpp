// The engine behind quillon-server: real translations over HTTP (skipped when the engine is not
// installed), the served list, pivoting, concurrency, and fake pipelines for deadlines and faults.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server/apertium_translator.h"
#include "server/http.h"
#include "server/service.h"

namespace quill::server {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Folder where the installed mode files are looked up; the real-engine tests skip any case whose
// mode file is not there.
constexpr const char* kModes = "/usr/share/apertium/modes";
// Each language is one bit, so a direction can be packed into a single number by Code.
constexpr unsigned kEnglish = 1, kRussian = 2, kGerman = 4, kFrench = 8, kItalian = 16,
                   kSpanish = 32;

// Puts the source bit in the low 16 bits and the target bit in the high 16; for example English to
// Spanish is 1 | (32 << 16) = 2097153, and English to Russian is 1 | (2 << 16) = 131073.
std::string Code(unsigned source, unsigned target) {
    return std::to_string(source | (target << 16));
}

// Works byte by byte: ASCII letters, digits, '-', '_' and '.' pass through, and every other byte
// becomes '%' and two uppercase hex digits. A space therefore becomes %20, not '+', and each byte
// of a multi-byte UTF-8 character is escaped on its own.
std::string UrlEncode(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            // Four bytes hold the '%', the two hex digits and the terminating null that snprintf
            // writes.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Both must hold: the eng-spa mode file exists, and the wblank command is in one of the two bin
// folders.
bool EngineInstalled() {
    return fs::exists(std::string(kModes) + "/eng-spa.mode") &&
           (fs::exists("/usr/bin/apertium-wblank-mode") ||
            fs::exists("/usr/local/bin/apertium-wblank-mode"));
}

// One service on the real engine for the whole suite: starting the modes takes a second or two.
class Engine : public ::testing::Test {
protected:
    // When the engine is missing this returns with every static still null; SetUp then fails each
    // test, and TearDownTestSuite sees the null http_ and does nothing. The handler lambdas only
    // dereference service_ when a request is handled, and Run starts last, after service_ is set.
    static void SetUpTestSuite() {
        if (!EngineInstalled()) return;
        http_ = new HttpServer([](const Request& r) { return service_->Handle(r); },
                               [](const Request& r) { return service_->BodyLimit(r); });
        port_ = http_->Listen("127.0.0.1", 0);
        ApertiumOptions options;
        // Two pipelines per mode let the parallel test run more than one translation of a
        // direction at a time.
        options.pipelines_per_mode = 2;
        service_ = new Service(
            ServiceOptions{QUILLON_SERVER_CONTENT, "http://127.0.0.1/", false},
            std::make_unique<ApertiumTranslator>(options));
        runner_ = new std::thread([] { http_->Run(); });
    }
    // The order matters: the service is shut down, the server is stopped, and its thread is joined
    // before anything is deleted, so no handler can still reach service_ or http_.
    static void TearDownTestSuite() {
        if (!http_) return;
        service_->Shutdown();
        http_->Stop();
        runner_->join();
        delete runner_;
        delete service_;
        delete http_;
        http_ = nullptr;
    }
    // A missing engine is reported as a failure with a hint rather than as a silent pass.
    void SetUp() override {
        ASSERT_TRUE(EngineInstalled()) << "apertium with eng-spa is not installed (make deps installs it)";
    }

    // Status and payload of a translation request (payload empty unless framed type 2).
    static std::pair<int, std::string> Translate(unsigned source, unsigned target,
                                                 const std::string& text) {
        // Each call opens its own client, so the parallel test's threads share no connection.
        httplib::Client client("127.0.0.1", port_);
        // The 30-second read timeout leaves room for a slow real engine.
        client.set_read_timeout(30, 0);
        auto res = client.Post("/translate",
                               "appid=1&userid=&directions=" + Code(source, target) +
                                   "&source=" + UrlEncode(text),
                               "application/x-www-form-urlencoded");
        // Status 0 means no response came at all.
        if (!res) return {0, ""};
        std::string prefix = "type=2;length=";
        // A reply that is not 200 or not framed as type 2 gives its status with empty text.
        // Otherwise the text is everything after the first CRLF, which skips the "type=2;length=N"
        // line.
        if (res->status != 200 || res->body.rfind(prefix, 0) != 0) return {res->status, ""};
        return {res->status, res->body.substr(res->body.find("\r\n") + 2)};
    }
    static std::string Languages() {
        httplib::Client client("127.0.0.1", port_);
        auto res = client.Get("/languages");
        // An empty string stands for a failed request.
        return res ? res->body : "";
    }

    static inline HttpServer* http_ = nullptr;
    static inline Service* service_ = nullptr;
    static inline std::thread* runner_ = nullptr;
    static inline int port_ = 0;
};

const std::string kCoffee = "Hello, how are you today? I would like a cup of coffee.";

TEST_F(Engine, TranslatesDirectAndThroughSpanish) {
    struct Case {
        unsigned source, target;
        const char* mode;  // the modes it needs
        const char* pivot_mode;
        std::string text;
        // Words that must appear in the translation; the checks look for each one as a substring,
        // not as a whole word.
        std::vector<std::string> expected;
    } cases[] = {
        {kEnglish, kSpanish, "eng-spa", nullptr, kCoffee, {"café", "taza", "Hola"}},
        {kEnglish, kFrench, "eng-spa", "es-fr", kCoffee, {"café", "tasse"}},
        {kEnglish, kItalian, "eng-spa", "spa-ita", kCoffee, {"caffè", "tazza"}},
        {kSpanish, kEnglish, "spa-eng", nullptr, "Me gustaría una taza de café.", {"coffee"}},
        {kFrench, kEnglish, "fr-es", "spa-eng", "Je voudrais une tasse de café.", {"coffee"}},
    };
    // A case runs only if its mode is installed and, for a pivot through Spanish, the second mode
    // is installed too. English to French, for example, needs both eng-spa and es-fr.
    for (const Case& c : cases) {
        if (!fs::exists(std::string(kModes) + "/" + c.mode + ".mode") ||
            (c.pivot_mode && !fs::exists(std::string(kModes) + "/" + c.pivot_mode + ".mode"))) {
            continue;
        }
        auto [status, text] = Translate(c.source, c.target, c.text);
        ASSERT_EQ(status, 200) << c.mode;
        for (const std::string& word : c.expected) {
            EXPECT_NE(text.find(word), std::string::npos) << c.mode << ": " << text;
        }
        // None of these three characters occur in any source text, so finding one in the answer
        // means the engine added it.
        EXPECT_EQ(text.find_first_of("*#@"), std::string::npos) << "marks in " << text;
    }
}

TEST_F(Engine, KeepsLineBreaksAndSpecialCharacters) {
    // Mixes markup-like characters, a CRLF, non-ASCII UTF-8 bytes, blank lines and a tab. All of
    // these must come back as they are, while the English words around them are still translated.
    const std::string source =
        "a < b & c \"quoted\" [x] {y} ^z$ @w / ~v \\ 50%\r\n"
        "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\n\tThe dog";
    auto [status, text] = Translate(kEnglish, kSpanish, source);
    ASSERT_EQ(status, 200);
    for (const char* kept : {"< b & c \"", "[x] {y} ^z$ @w / ~v \\ 50%\r\n",
                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n\n\t", "perro"}) {
        EXPECT_NE(text.find(kept), std::string::npos) << "[" << kept << "] in [" << text << "]";
    }
}

// A mode counts as installed under either of its two file names.
TEST_F(Engine, OffersExactlyTheInstalledDirections) {
    auto has = [](const char* a, const char* b) {
        return fs::exists(std::string(kModes) + "/" + a + ".mode") ||
               fs::exists(std::string(kModes) + "/" + b + ".mode");
    };
    struct Mode {
        unsigned source, target;
        bool installed;
    };
    const Mode direct[] = {
        {kEnglish, kSpanish, has("eng-spa", "en-es")}, {kSpanish, kEnglish, has("spa-eng", "es-en")},
        {kFrench, kSpanish, has("fra-spa", "fr-es")},  {kSpanish, kFrench, has("spa-fra", "es-fr")},
        {kItalian, kSpanish, has("ita-spa", "it-es")}, {kSpanish, kItalian, has("spa-ita", "es-it")},
    };
    auto installed = [&](unsigned s, unsigned t) {
        for (const Mode& m : direct) {
            if (m.source == s && m.target == t) return m.installed;
        }
        return false;
    };
    // A direction is served if its mode is installed directly. Otherwise it is served by pivoting
    // through Spanish, when neither end is Spanish and both halves are installed.
    auto served = [&](unsigned s, unsigned t) {
        return installed(s, t) || (s != kSpanish && t != kSpanish && installed(s, kSpanish) &&
                                   installed(kSpanish, t));
    };
    std::set<std::string> expected;
    for (unsigned s : {kEnglish, kFrench, kItalian, kSpanish}) {
        for (unsigned t : {kEnglish, kFrench, kItalian, kSpanish}) {
            if (s != t && served(s, t)) expected.insert(Code(s, t));
        }
    }
    std::string list = Languages();
    std::set<std::string> codes;
    // Skips the list's first line. Each following line that ends in CRLF adds the text before its
    // first comma, and a last line with no CRLF is not counted.
    for (std::size_t at = list.find("\r\n") + 2, end; (end = list.find("\r\n", at)) != list.npos;
         at = end + 2) {
        codes.insert(list.substr(at, list.find(',', at) - at));
    }
    EXPECT_EQ(codes, expected) << list;
    // Neither language has a mode among those checked, so neither may appear in the list.
    EXPECT_EQ(list.find("German"), std::string::npos);
    EXPECT_EQ(list.find("Russian"), std::string::npos);

    // What is not offered is refused, never answered with text.
    for (auto [s, t] : {std::pair{kEnglish, kRussian}, {kGerman, kEnglish}, {kSpanish, kGerman}}) {
        // Directions not offered must be refused with 503 and no text.
        auto [status, text] = Translate(s, t, "Hello");
        EXPECT_EQ(status, 503) << Code(s, t);
        EXPECT_EQ(text, "");
    }
}

TEST_F(Engine, ParallelRequestsGetTheirOwnAnswers) {
    constexpr int kCount = 8;
    std::vector<std::pair<int, std::string>> answers(kCount);
    std::vector<std::thread> threads;
    for (int i = 0; i < kCount; ++i) {
        // Each thread writes only its own slot, and every thread is joined before the slots are
        // read. Odd indexes go to French and even ones to Spanish, so each answer must keep its
        // own number and the animal word of its own target.
        threads.emplace_back([&, i] {
            unsigned target = i % 2 ? kFrench : kSpanish;
            answers[i] = Translate(kEnglish, target, "I have " + std::to_string(100 + i) +
                                                         " cats and a dog.");
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(answers[i].first, 200) << i;
        EXPECT_NE(answers[i].second.find(std::to_string(100 + i)), std::string::npos)
            << answers[i].second;
        EXPECT_NE(answers[i].second.find(i % 2 ? "chien" : "perro"), std::string::npos)
            << answers[i].second;
    }
}

// A modes folder with one mode, run by a fake command.
class FakeEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test binaries that run at the same time apart.
        // The mode file's content is never read as a pipeline, because the command option replaces
        // it.
        dir_ = fs::temp_directory_path() / ("quillon-modes-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        std::ofstream(dir_ / "eng-spa.mode") << "unused\n";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // One pipeline and no warm-up mean a child starts only at the first translation, so tests can
    // count children and find the one to kill.
    std::unique_ptr<ApertiumTranslator> Make(Argv command, milliseconds timeout) {
        ApertiumOptions options;
        options.modes_dir = dir_.string();
        options.command = std::move(command);
        options.timeout = timeout;
        options.pipelines_per_mode = 1;
        options.warm_up = false;
        return std::make_unique<ApertiumTranslator>(options);
    }

    // Live children of this process running `name`.
    static std::vector<pid_t> ChildPids(const std::string& name, bool zombies = false) {
        // Reads /proc/<pid>/stat for each entry. The command name is taken between the first '('
        // and the last ')', and the state and parent pid come after it. Entries without a readable
        // stat line are skipped.
        std::vector<pid_t> pids;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
            std::istringstream rest(line.substr(close + 2));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            // With zombies false only processes not in state Z are kept; with zombies true only
            // those in state Z.
            if (ppid == getpid() && comm == name && (state != "Z") != zombies) {
                pids.push_back(static_cast<pid_t>(std::stoi(entry.path().filename().string())));
            }
        }
        return pids;
    }
    static int Children(const std::string& name) {
        return static_cast<int>(ChildPids(name).size());
    }

    fs::path dir_;
    const Direction english_spanish_{LanguageFromBit(kEnglish), LanguageFromBit(kSpanish)};
};

// "cat" echoes its input. A block of over 60000 bytes checks that writing and reading overlap, and
// the empty string must round-trip as well. English to French is not offered because the only mode
// file is eng-spa.
TEST_F(FakeEngine, TransportKeepsEveryCharacterOfLargeBlocks) {
    // "cat" answers the stream as it came: what comes back must be the text itself, and a block
    // far larger than a pipe's buffer must not jam the exchange.
    auto engine = Make({"cat"}, milliseconds(10000));
    ASSERT_TRUE(engine->Offers(english_spanish_));
    std::string text = "a < b & c \"q\" [x] ]y[ {z} ^w$ / @ ~ \\ * # \r\n\t\x01 "
                       "\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80|";
    std::string large;
    while (large.size() < 60000) large += text;
    for (const std::string& t : {text, large, std::string()}) {
        auto answer = engine->Translate(english_spanish_, t);
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, t);
    }
    EXPECT_FALSE(engine->Offers({LanguageFromBit(kEnglish), LanguageFromBit(kFrench)}));
    EXPECT_FALSE(engine->Translate({LanguageFromBit(kEnglish), LanguageFromBit(kFrench)}, "x"));
}

TEST_F(FakeEngine, HangingPipelineIsKilledAtTheDeadline) {
    auto engine = Make({"sleep", "30"}, milliseconds(300));
    // Each round must fail after about the 300 ms deadline, and no live "sleep" child may remain.
    // The second round shows that a new pipeline is started after the kill.
    for (int round = 0; round < 2; ++round) {  // the second gets a new pipeline, not a jam
        auto start = Clock::now();
        EXPECT_FALSE(engine->Translate(english_spanish_, "hello"));
        auto took = Clock::now() - start;
        EXPECT_GE(took, milliseconds(290));
        EXPECT_LT(took, milliseconds(2000));
        EXPECT_EQ(Children("sleep"), 0);
    }
}

TEST_F(FakeEngine, DeadOrSilentPipelinesFailCleanly) {
    // Ends at once; answers without a flush and ends; cannot be started.
    for (Argv command : {Argv{"true"}, Argv{"echo", "half"}, Argv{"/nonexistent/program"}}) {
        auto engine = Make(command, milliseconds(2000));
        auto start = Clock::now();
        EXPECT_FALSE(engine->Translate(english_spanish_, "hello")) << command[0];
        EXPECT_LT(Clock::now() - start, milliseconds(1500)) << command[0];
    }
}

TEST_F(FakeEngine, PipelineKilledWhileIdleCostsNoRequest) {
    auto engine = Make({"cat"}, milliseconds(10000));
    ASSERT_TRUE(engine->Translate(english_spanish_, "one"));
    for (bool seen_dead : {true, false}) {
        auto pids = ChildPids("cat");
        ASSERT_EQ(pids.size(), 1u);
        kill(pids[0], SIGKILL);
        // Seen dead before use, or failing at use and tried again on a new pipeline: either way
        // the request gets its answer.
        while (seen_dead && ChildPids("cat", true).empty()) std::this_thread::yield();
        auto answer = engine->Translate(english_spanish_, "two");
        ASSERT_TRUE(answer) << seen_dead;
        EXPECT_EQ(*answer, "two");
        // Exactly one live "cat" remains after each round: the dead one was replaced, not added
        // to.
        EXPECT_EQ(Children("cat"), 1);
    }
}

TEST_F(FakeEngine, PipelineDyingInUseIsRetriedOnceOnANewOne) {
    // Answers its first block, then ends on reading the next: alive when checked, dead in use.
    auto engine = Make({"bash", "-c",
                        "IFS= read -r -d '' x; printf '%s\\0' \"$x\"; IFS= read -r -d '' y"},
                       milliseconds(10000));
    for (const char* text : {"one", "two", "three"}) {
        auto answer = engine->Translate(english_spanish_, text);
        ASSERT_TRUE(answer) << text;
        EXPECT_EQ(*answer, text);
    }
    EXPECT_EQ(Children("bash"), 1);
}

TEST(EngineSetup, MissingEngineOffersNothing) {
    ApertiumOptions options;
    options.modes_dir = "/nonexistent/modes";
    ApertiumTranslator engine(options);
    Direction d{LanguageFromBit(kEnglish), LanguageFromBit(kSpanish)};
    EXPECT_FALSE(engine.Offers(d));
    EXPECT_FALSE(engine.Translate(d, "hello"));
    // A modes folder that does not exist yields no modes and no offered direction, and every
    // translation fails.
    EXPECT_TRUE(engine.Modes().empty());
}

TEST(EngineSetup, ModePipelineIsSplitWithoutAShell) {
    // The call splits on '|' and strips quotes, so the quoted space stays inside one argument.
    // "$1" becomes the given "-n", and "$2" is dropped. Every line in the loop below must be
    // rejected, including variables inside double quotes.
    auto stages = ParseModePipeline(
        "lt-proc -z '/d/a b.bin' | apertium-tagger -z -g $2 \"/d/x.prob\" | lt-proc -z $1 /d/g",
        "-n");
    ASSERT_TRUE(stages);
    EXPECT_EQ(*stages, (std::vector<Argv>{{"lt-proc", "-z", "/d/a b.bin"},
                                          {"apertium-tagger", "-z", "-g", "/d/x.prob"},
                                          {"lt-proc", "-z", "-n", "/d/g"}}));
    for (const char* line : {"a > out", "a; rm x", "a | ", "a $HOME", "a `b`", "a 'open",
                             "a && b", "a \"$x\""}) {
        EXPECT_FALSE(ParseModePipeline(line, "-n")) << line;
    }
}

}  // namespace
}  // namespace quill::server

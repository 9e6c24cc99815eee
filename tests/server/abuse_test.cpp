// quillon-server under abuse, in-process with small limits: slow and dribbling clients, a full
// server, per-address shares, oversized requests, leading blank lines, and clients taking turns
// for the engine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/http.h"
#include "server/service.h"

namespace quill::server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Running {
public:
    Running(HttpLimits limits, ServiceOptions options = {},
            std::unique_ptr<Translator> translator = std::make_unique<TestTranslator>()) {
        http_ = std::make_unique<HttpServer>(
            [this](const Request& r) { return service_->Handle(r); },
            [this](const Request& r) { return service_->BodyLimit(r); }, limits);
        port_ = http_->Listen("127.0.0.1", 0);
        options.content_dir = QUILLON_SERVER_CONTENT;
        options.base_url = "http://127.0.0.1/";
        service_ = std::make_unique<Service>(options, std::move(translator));
        runner_ = std::thread([this] { http_->Run(); });
    }
    ~Running() {
        service_->Shutdown();
        http_->Stop();
        runner_.join();
    }
    int Port() const { return port_; }
    Service& service() { return *service_; }
    HttpServer& http() { return *http_; }

private:
    std::unique_ptr<HttpServer> http_;
    std::unique_ptr<Service> service_;
    int port_ = 0;
    std::thread runner_;
};

// A socket from a chosen loopback address (all of 127/8 is loopback), so that one test can be
// several clients.
class Raw {
public:
    Raw(int port, const char* from = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
        timeval tv{20, 0};  // only against a hang of the test itself
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Raw() { close(fd_); }
    bool Connected() const { return connected_; }

    bool Send(std::string_view data) {
        return send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }
    // One whole reply (head and Content-Length body), or what came before the connection ended.
    std::string Reply() {
        for (;;) {
            std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::size_t length = 0;
                std::size_t at = buffer_.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(buffer_.substr(at + 16));
                if (buffer_.size() >= end + 4 + length) {
                    std::string reply = buffer_.substr(0, end + 4 + length);
                    buffer_.erase(0, end + 4 + length);
                    return reply;
                }
            }
            char chunk[4096];
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::exchange(buffer_, {});
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // True when the server closed the connection (after anything still unread).
    bool Closed() { return End() != 1; }
    // How the connection ended: 0 closed, ECONNRESET reset, 1 otherwise.
    int End() {
        char chunk[4096];
        for (;;) {
            ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0) return 0;
            if (n < 0) return errno == ECONNRESET ? ECONNRESET : 1;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buffer_;
};

std::string Status(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

const std::string kGet = "GET /userid HTTP/1.1\r\nHost: x\r\n\r\n";

int Threads() {
    int count = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

TEST(Abuse, SlowRequestsGet408AndDoNotHoldOthersOut) {
    HttpLimits limits;
    // Long enough that the slow ones are still there when the others come, on a busy machine.
    limits.head_timeout_ms = 1000;
    limits.body_timeout_ms = 1000;
    limits.max_connections = 8;
    limits.max_client_connections = 3;
    Running server(limits);
    // A client's whole share held by slow requests: half a head, nothing at all, half a body.
    Raw half_head(server.Port(), "127.0.0.2"), silent(server.Port(), "127.0.0.2"),
        half_body(server.Port(), "127.0.0.2");
    half_head.Send("GET /userid HT");
    half_body.Send("POST /translate HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    // Meanwhile others are served at once, and the slow address gets no more.
    Raw other(server.Port());
    other.Send(kGet);
    EXPECT_EQ(Status(other.Reply()), "HTTP/1.1 200 OK");
    Raw more(server.Port(), "127.0.0.2");
    std::string refused = more.Reply();
    EXPECT_EQ(Status(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("Retry-After: 1\r\n"), std::string::npos);
    for (Raw* slow : {&half_head, &silent, &half_body}) {
        std::string reply = slow->Reply();
        EXPECT_EQ(Status(reply), "HTTP/1.1 408 Request Timeout");
        EXPECT_NE(reply.find("Connection: close"), std::string::npos);
        EXPECT_TRUE(slow->Closed());
    }
    // The deadline is for the whole head: a client that never stops dribbling is cut off too.
    Raw dribble(server.Port(), "127.0.0.2");
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int i = 0; !done && i < 1000; ++i) {
            if (!dribble.Send("X")) break;
            std::this_thread::sleep_for(20ms);
        }
    });
    dribble.Send("GET /userid HTTP/1.1\r\n");
    EXPECT_EQ(Status(dribble.Reply()), "HTTP/1.1 408 Request Timeout");
    done = true;
    feeder.join();
}

TEST(Abuse, FullServerRefusesWith503AndMakesRoomFromIdleConnections) {
    HttpLimits limits;
    limits.max_connections = 3;
    limits.workers = 2;
    Running server(limits);
    // One kept-alive connection after its request, two that have said nothing yet.
    Raw kept(server.Port());
    kept.Send(kGet);
    EXPECT_EQ(Status(kept.Reply()), "HTTP/1.1 200 OK");
    ASSERT_TRUE(server.http().AwaitIdle(1, 10s));
    Raw quiet1(server.Port()), quiet2(server.Port());
    // A newcomer takes the idle connection's place...
    Raw newcomer(server.Port());
    EXPECT_TRUE(kept.Closed());
    // ...but with nothing idle left the next one is told to come back.
    Raw refused(server.Port());
    refused.Send(kGet);
    std::string reply = refused.Reply();
    EXPECT_EQ(Status(reply), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(reply.find("Retry-After: 1\r\n"), std::string::npos);
    EXPECT_TRUE(refused.Closed());
    newcomer.Send(kGet);
    EXPECT_EQ(Status(newcomer.Reply()), "HTTP/1.1 200 OK");
}

TEST(Abuse, ManyConnectionsAreServedOrRefusedWithBoundedThreads) {
    HttpLimits limits;
    limits.max_connections = 100;
    limits.max_client_connections = 100;
    limits.workers = 4;
    Running server(limits);
    Raw first(server.Port());
    first.Send(kGet);
    ASSERT_EQ(Status(first.Reply()), "HTTP/1.1 200 OK");  // the loop and its workers run
    const int threads = Threads();
    std::vector<std::unique_ptr<Raw>> clients;
    for (int i = 0; i < 300; ++i) {
        clients.push_back(std::make_unique<Raw>(server.Port()));
        ASSERT_TRUE(clients.back()->Connected());
        clients.back()->Send(kGet);
    }
    EXPECT_EQ(Threads(), threads);  // the workers and the loop were there before
    int served = 0, refused = 0;
    for (auto& c : clients) {
        std::string status = Status(c->Reply());
        if (status == "HTTP/1.1 200 OK") ++served;
        if (status == "HTTP/1.1 503 Service Unavailable") ++refused;
    }
    EXPECT_EQ(served + refused, 300);
    EXPECT_GE(served, 100);
}

TEST(Abuse, OversizedRequestsAreRefusedWithoutReadingThem) {
    Running server(HttpLimits{});
    struct Case {
        std::string head;
        const char* status;
    } cases[] = {
        // A body announced far over the limit and never sent: refused from the head alone.
        {"POST /translate HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"GET /" + std::string(20000, 'a'), "HTTP/1.1 431 Request Header Fields Too Large"},
        {"GET / HTTP/1.1\r\nX: " + std::string(20000, 'b') + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const Case& c : cases) {
        Raw raw(server.Port());
        raw.Send(c.head);
        EXPECT_EQ(Status(raw.Reply()), c.status) << c.head.substr(0, 40);
        EXPECT_TRUE(raw.Closed());
    }
}

TEST(Abuse, BlankLinesBeforeARequestAreSkipped) {
    Running server(HttpLimits{});
    Raw raw(server.Port());
    raw.Send("\r\n\r\n\n\r\n" + kGet);
    EXPECT_EQ(Status(raw.Reply()), "HTTP/1.1 200 OK");
    // Also on a kept-alive connection, and with two requests in one go.
    raw.Send("\r\n\r\n" + kGet + "\r\n\r\n\r\n" + kGet);
    EXPECT_EQ(Status(raw.Reply()), "HTTP/1.1 200 OK");
    EXPECT_EQ(Status(raw.Reply()), "HTTP/1.1 200 OK");
}

TEST(Abuse, ScriptedFaultsEndConnectionsAsAsked) {
    ServiceOptions options;
    options.test_mode = true;
    Running server(HttpLimits{}, options);
    for (const char* action : {"reset", "close"}) {
        Raw control(server.Port());
        control.Send(std::string("POST /_control/script?path=/t/") + action + "&action=" + action +
                     " HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
        ASSERT_EQ(Status(control.Reply()), "HTTP/1.1 200 OK");
        Raw raw(server.Port());
        raw.Send(std::string("GET /t/") + action + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(raw.End(), std::string(action) == "reset" ? ECONNRESET : 0) << action;
    }
}

TEST(FairGate, WaitingClientsTakeTurns) {
    FairGate gate(1);
    const auto deadline = Clock::now() + 10s;
    ASSERT_TRUE(gate.Enter("holder", deadline));
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::thread> waiters;
    auto wait = [&](std::string client, std::string name) {
        waiters.emplace_back([&, client, name] {
            ASSERT_TRUE(gate.Enter(client, deadline));
            {
                std::lock_guard lock(mutex);
                order.push_back(name);
            }
            gate.Leave();
        });
    };
    // The heavy client queues three before the light one comes.
    for (const char* name : {"heavy1", "heavy2", "heavy3"}) {
        wait("heavy", name);
        ASSERT_TRUE(gate.AwaitWaiting(waiters.size(), deadline));
    }
    wait("light", "light1");
    ASSERT_TRUE(gate.AwaitWaiting(4, deadline));
    gate.Leave();
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(order, (std::vector<std::string>{"heavy1", "light1", "heavy2", "heavy3"}));
    // Out of time: the caller leaves the line and the gate stays usable.
    ASSERT_TRUE(gate.Enter("a", deadline));
    EXPECT_FALSE(gate.Enter("b", Clock::now() + 20ms));
    gate.Leave();
    EXPECT_TRUE(gate.Enter("b", deadline));
    gate.Leave();
}

TEST(SplitText, PiecesEndAtSentencesThenSpacesThenCharacters) {
    struct Case {
        std::string text;
        std::size_t max;
        std::vector<std::string> pieces;
    } cases[] = {
        {"short", 10, {"short"}},
        {"One two. Three four five.", 12, {"One two. ", "Three four ", "five."}},
        {"Aaa bbb. Ccc ddd eee", 16, {"Aaa bbb. ", "Ccc ddd eee"}},
        {"line one\nline two\nthree", 12, {"line one\n", "line two\n", "three"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        // Never inside a character: "é" is two bytes.
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 3, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}},
        {"anything", 0, {"anything"}},
        {"", 5, {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> pieces;
        for (std::string_view p : SplitText(c.text, c.max)) pieces.emplace_back(p);
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
    // A long text: every piece within the limit, none below half of it but the last, and
    // nothing lost.
    std::string text;
    for (int i = 0; text.size() < 100000; ++i) text += "Sentence number " + std::to_string(i) + ". ";
    auto pieces = SplitText(text, 1024);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_LE(pieces[i].size(), 1024u);
        if (i + 1 < pieces.size()) {
            EXPECT_GE(pieces[i].size(), 512u);
        }
        joined += pieces[i];
    }
    EXPECT_EQ(joined, text);
}

// A translator whose texts starting with "H" each wait for the test to let them through.
class HeldTranslator final : public Translator {
public:
    std::optional<std::string> Translate(const Direction&, std::string_view text) override {
        std::unique_lock lock(mutex_);
        calls_.emplace_back(text.substr(0, 2));
        changed_.notify_all();
        if (text.substr(0, 1) == "H") {
            changed_.wait(lock, [&] { return released_ > 0; });
            --released_;
        }
        return "<" + std::string(text) + ">";
    }
    bool AwaitCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return calls_.size() >= count; });
    }
    void Release(int count) {
        std::lock_guard lock(mutex_);
        released_ += count;
        changed_.notify_all();
    }
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    int released_ = 0;
};

std::string TranslateRequest(const std::string& text) {
    std::string body = "appid=1&userid=&directions=131073&source=" + text;
    return "POST /translate HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST(Abuse, HeavyClientSharesTheEngineWithALightOne) {
    auto owned = std::make_unique<HeldTranslator>();
    HeldTranslator* engine = owned.get();
    ServiceOptions options;
    options.lanes = 1;
    options.piece_bytes = 8;
    Running server(HttpLimits{}, options, std::move(owned));
    const Direction english_russian{LanguageFromBit(1), LanguageFromBit(2)};

    // Ten sentences in ten pieces from one address; the first holds the only lane.
    std::string heavy_text;
    for (int i = 0; i < 10; ++i) heavy_text += "H" + std::to_string(i) + "+abc.+";
    Raw heavy(server.Port(), "127.0.0.2");
    heavy.Send(TranslateRequest(heavy_text));
    ASSERT_TRUE(engine->AwaitCalls(1));
    // A short request from elsewhere waits for the lane, and gets it next.
    Raw light(server.Port());
    light.Send(TranslateRequest("Lx"));
    ASSERT_TRUE(server.service().AwaitWaiting(english_russian, 1, Clock::now() + 10s));
    engine->Release(1);
    std::string reply = light.Reply();
    EXPECT_NE(reply.find("\r\n\r\ntype=2;length=4\r\n<Lx>"), std::string::npos) << reply;
    engine->Release(9);
    std::string heavy_reply = heavy.Reply();
    EXPECT_EQ(Status(heavy_reply), "HTTP/1.1 200 OK");
    // The pieces came back in order, joined.
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "<H" + std::to_string(i) + " abc. >";
    EXPECT_NE(heavy_reply.find(expected), std::string::npos) << heavy_reply;
    auto calls = engine->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "H0");
    EXPECT_EQ(calls[1], "Lx");
}

}  // namespace
}  // namespace quill::server

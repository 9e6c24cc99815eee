// A small HTTP/1.1 server on POSIX sockets: one event thread reads every request (with deadlines)
// and a fixed pool of workers runs the handlers, taking clients in turn. It is our own rather than
// a library's because the test peer must be able to answer wrongly on purpose: a false length, a
// cut body, a slow body, or no answer at all.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::server {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;   // as in the request line
    std::string path;     // target up to "?"
    std::string query;    // after "?"
    std::string version;  // "HTTP/1.1"
    Headers headers;
    std::string body;
    std::string client;  // the peer's address: who is taken in turn and limited
    int error = 0;  // set when the request was refused before the handler: 400, 413, 431, 501

    const std::string* Header(std::string_view name) const;
};

struct Reply {
    enum class Length { Auto, None, Fixed, Chunked };
    enum class Action { Send, Close, Reset };

    int status = 200;
    std::string reason;  // empty: the usual phrase
    Headers headers;     // a "Content-Length" here replaces the automatic one
    std::string body;

    // Faults for tests; the defaults give a correct reply.
    Action action = Action::Send;
    Length length = Length::Auto;
    std::size_t fixed_length = 0;    // Length::Fixed
    std::size_t truncate = SIZE_MAX;  // send at most this many body bytes, then close
    int delay_ms = 0;                 // before anything is sent
    std::size_t chunk_bytes = 0;      // 0: the whole body at once
    int chunk_delay_ms = 0;           // before each piece after the first

    static Reply Text(int status, std::string text);
};

struct HttpLimits {
    std::size_t max_header_bytes = 16 * 1024;
    int head_timeout_ms = 5000;   // a whole request head, from its first byte (or the connect)
    int body_timeout_ms = 10000;  // a whole body, from the end of its head
    int idle_timeout_ms = 30000;  // a kept-alive connection waiting for its next request
    int send_timeout_ms = 30000;  // a reply (or a piece of a slow one) stuck in a full socket
    int max_connections = 1024;   // further ones get 503, after idle kept-alive ones are closed
    int max_client_connections = 64;  // from one address
    int workers = 16;                 // threads running handlers
    int max_client_running = 4;       // requests of one address in handlers at once
    int retry_after_s = 1;            // told to clients refused with 503
};

class HttpServer {
public:
    using Handler = std::function<Reply(const Request&)>;
    // Largest body accepted for a request, decided from its head (path, method).
    using BodyLimit = std::function<std::size_t(const Request&)>;

    HttpServer(Handler handler, BodyLimit body_limit, HttpLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; returns the port (useful with port 0). Throws on failure.
    int Listen(const std::string& host, int port);
    // Serves until Stop(); returns when every connection has ended and every worker is joined.
    void Run();
    // From any thread: stops accepting, cuts open connections, wakes sleeping replies.
    void Stop();
    // For tests: waits until `count` kept-alive connections wait for their next request.
    bool AwaitIdle(std::size_t count, std::chrono::milliseconds timeout);

    struct Connection;
    struct Client;

private:
    class Loop;
    void Work();
    bool SendReply(int fd, const Request& request, const Reply& reply, bool keep_alive);
    bool Sleep(int ms);  // false when stopping
    void Wake();

    Handler handler_;
    BodyLimit body_limit_;
    HttpLimits limits_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;  // an eventfd: Stop() and finished workers wake the event thread
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;  // Stop(), Sleep() and AwaitIdle()
    std::size_t idle_count_ = 0;       // guarded by mutex_
    std::condition_variable work_;     // a client has a request ready, or stopping
    // Guarded by mutex_: clients that have a ready request and room to run one, in turn order,
    // and the connections workers have finished with (kept alive or not).
    std::deque<Client*> turns_;
    enum class After { Close, Keep, Abort };
    std::vector<std::pair<Connection*, After>> returned_;
};

}  // namespace quill::server

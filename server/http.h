// A small HTTP/1.1 server on POSIX sockets, one thread per connection. It is our own rather than a
// library's because the test peer must be able to answer wrongly on purpose: a false length, a
// cut body, a slow body, or no answer at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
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
    int error = 0;  // set when the request was refused before the handler: 400, 413, 501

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
    int io_timeout_ms = 30000;  // idle keep-alive and stalled peers
    int max_connections = 256;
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
    // Accepts until Stop(); returns when every connection has ended.
    void Run();
    // From any thread: stops accepting, cuts open connections, wakes sleeping replies.
    void Stop();

private:
    void Serve(int fd, int id);
    bool ReadRequest(int fd, std::string& buffer, Request& request, bool& keep_alive);
    bool SendReply(int fd, const Request& request, const Reply& reply, bool keep_alive);
    bool Sleep(int ms);  // false when stopping

    Handler handler_;
    BodyLimit body_limit_;
    HttpLimits limits_;
    int listen_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<int> connections_;
    std::vector<int> finished_;  // threads that have ended, to be joined
};

}  // namespace quill::server

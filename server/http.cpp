// A small HTTP/1.1 server on POSIX sockets, one thread per connection, able to answer wrongly on
// purpose for tests.
#include "server/http.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

#include "server/codec.h"

namespace quill::server {
namespace {

const char* ReasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "Status";
    }
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value holds token (ignoring case).
bool HasToken(const std::string* value, std::string_view token) {
    if (!value) return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        if (EqualsIgnoreCase(Trim(rest.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

// End of the head (index of its last LF) or npos. Lines may end in LF or CR LF.
std::size_t FindHeadEnd(const std::string& buffer) {
    for (std::size_t p = buffer.find('\n'); p != std::string::npos; p = buffer.find('\n', p + 1)) {
        if (p + 1 < buffer.size() && buffer[p + 1] == '\n') return p + 1;
        if (p + 2 < buffer.size() && buffer[p + 1] == '\r' && buffer[p + 2] == '\n') return p + 2;
    }
    return std::string::npos;
}

bool RecvSome(int fd, std::string& buffer) {
    char chunk[16384];
    for (;;) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;  // closed, timed out or failed
    }
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void SetTimeouts(int fd, int ms) {
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Splits the request line and headers into request; sets request.error on a malformed head.
void ParseHead(std::string_view head, Request& request) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        std::size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        head.remove_prefix(lf + 1);
    }
    // A client may send blank lines before the request line.
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty()) ++first;
    if (first == lines.size()) {
        request.error = 400;
        return;
    }
    std::string_view line = lines[first];
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        request.error = 400;
        return;
    }
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    std::string_view target = request.target;
    // Absolute form, as sent through a proxy.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.substr(0, scheme.size()) == scheme) {
            std::size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? "/" : target.substr(slash);
        }
    }
    std::size_t q = target.find('?');
    request.path = target.substr(0, q);
    if (q != std::string_view::npos) request.query = target.substr(q + 1);
    if (!IsToken(request.method) || request.path.empty() || request.path[0] != '/') {
        request.error = 400;
        return;
    }
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        request.error = request.version.substr(0, 5) == "HTTP/" ? 505 : 400;
        return;
    }
    for (std::size_t i = first + 1; i < lines.size(); ++i) {
        std::string_view h = lines[i];
        if (h.empty()) continue;
        std::size_t colon = h.find(':');
        if (colon == std::string_view::npos || !IsToken(h.substr(0, colon))) {
            request.error = 400;  // also obsolete line folding
            return;
        }
        request.headers.emplace_back(h.substr(0, colon), Trim(h.substr(colon + 1)));
    }
}

}  // namespace

const std::string* Request::Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (EqualsIgnoreCase(n, name)) return &v;
    }
    return nullptr;
}

Reply Reply::Text(int status, std::string text) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply.body = std::move(text);
    return reply;
}

HttpServer::HttpServer(Handler handler, BodyLimit body_limit, HttpLimits limits)
    : handler_(std::move(handler)), body_limit_(std::move(body_limit)), limits_(limits) {}

HttpServer::~HttpServer() {
    if (listen_fd_ >= 0) close(listen_fd_);
}

int HttpServer::Listen(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
        throw std::runtime_error("cannot resolve " + host + ": " + gai_strerror(rc));
    }
    std::string error = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 128) == 0) {
            listen_fd_ = fd;
            break;
        }
        error = std::strerror(errno);
        close(fd);
    }
    freeaddrinfo(found);
    if (listen_fd_ < 0) {
        throw std::runtime_error("cannot listen on " + host + ":" + service + ": " + error);
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void HttpServer::Run() {
    std::map<int, std::thread> threads;
    int next_id = 0;
    auto reap = [&] {
        std::vector<int> done;
        {
            std::lock_guard lock(mutex_);
            done.swap(finished_);
        }
        for (int id : done) {
            threads[id].join();
            threads.erase(id);
        }
    };
    while (!stopping_) {
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        reap();
        if (fd < 0) {
            if (stopping_) break;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                Sleep(50);
            }
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_ || static_cast<int>(connections_.size()) >= limits_.max_connections) {
            close(fd);
            continue;
        }
        connections_.insert(fd);
        int id = next_id++;
        threads.emplace(id, std::thread([this, fd, id] { Serve(fd, id); }));
    }
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return connections_.empty(); });
    }
    reap();
}

void HttpServer::Stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
    changed_.notify_all();
}

bool HttpServer::Sleep(int ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
    return !stopping_;
}

void HttpServer::Serve(int fd, int id) {
    SetTimeouts(fd, limits_.io_timeout_ms);
    std::string buffer;
    while (!stopping_) {
        Request request;
        bool keep_alive = false;
        if (!ReadRequest(fd, buffer, request, keep_alive)) break;
        if (request.error) keep_alive = false;
        Reply reply;
        try {
            reply = handler_(request);
        } catch (...) {
            reply = Reply::Text(500, "internal error\n");
            keep_alive = false;
        }
        if (!SendReply(fd, request, reply, keep_alive)) break;
    }
    shutdown(fd, SHUT_WR);
    std::lock_guard lock(mutex_);
    close(fd);
    connections_.erase(fd);
    finished_.push_back(id);
    changed_.notify_all();
}

bool HttpServer::ReadRequest(int fd, std::string& buffer, Request& request, bool& keep_alive) {
    std::size_t head_end;
    while ((head_end = FindHeadEnd(buffer)) == std::string::npos) {
        if (buffer.size() > limits_.max_header_bytes) {
            ParseHead(buffer.substr(0, buffer.find('\n')), request);
            request.error = 431;
            return true;
        }
        // Between requests only blank lines count as nothing.
        if (!RecvSome(fd, buffer)) return false;
        if (buffer.find_first_not_of("\r\n") == std::string::npos && buffer.size() > 4) {
            buffer.clear();
        }
    }
    if (head_end > limits_.max_header_bytes) {
        ParseHead(buffer.substr(0, buffer.find('\n')), request);
        request.error = 431;
        return true;
    }
    ParseHead(std::string_view(buffer).substr(0, head_end + 1), request);
    buffer.erase(0, head_end + 1);
    if (request.error) return true;

    const std::string* connection = request.Header("Connection");
    keep_alive = request.version == "HTTP/1.1" ? !HasToken(connection, "close")
                                               : HasToken(connection, "keep-alive");
    if (request.Header("Transfer-Encoding")) {
        request.error = 501;  // no client of ours sends chunked bodies
        return true;
    }
    std::size_t length = 0;
    bool have_length = false;
    for (const auto& [name, value] : request.headers) {
        if (!EqualsIgnoreCase(name, "Content-Length")) continue;
        auto v = ParseDecimal(value, 1LL << 40);
        if (!v || (have_length && length != static_cast<std::size_t>(*v))) {
            request.error = 400;
            return true;
        }
        length = static_cast<std::size_t>(*v);
        have_length = true;
    }
    if (length > body_limit_(request)) {
        request.error = 413;
        return true;
    }
    if (length > buffer.size() && request.version == "HTTP/1.1" &&
        HasToken(request.Header("Expect"), "100-continue")) {
        if (!SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return false;
    }
    while (buffer.size() < length) {
        if (!RecvSome(fd, buffer)) return false;
    }
    request.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
}

bool HttpServer::SendReply(int fd, const Request& request, const Reply& reply, bool keep_alive) {
    if (reply.delay_ms > 0 && !Sleep(reply.delay_ms)) return false;
    if (reply.action == Reply::Action::Close) return false;
    if (reply.action == Reply::Action::Reset) {
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return false;
    }
    const bool head_only = request.method == "HEAD";
    const std::string_view body = reply.body;
    const std::size_t sent_bytes = std::min(body.size(), reply.truncate);
    bool stay = keep_alive && sent_bytes == body.size();

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? ReasonPhrase(reply.status) : reply.reason) + "\r\n";
    bool explicit_length = false;
    for (const auto& [name, value] : reply.headers) {
        if (EqualsIgnoreCase(name, "Content-Length")) explicit_length = true;
        if (EqualsIgnoreCase(name, "Connection")) continue;  // ours decides
        head += name + ": " + value + "\r\n";
    }
    const bool chunked = reply.length == Reply::Length::Chunked;
    switch (reply.length) {
    case Reply::Length::Auto:
        if (explicit_length) {
            stay = false;  // it may be wrong on purpose
        } else {
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        break;
    case Reply::Length::None:
        stay = false;
        break;
    case Reply::Length::Fixed:
        head += "Content-Length: " + std::to_string(reply.fixed_length) + "\r\n";
        stay = false;
        break;
    case Reply::Length::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
    }
    if (!stay) {
        head += "Connection: close\r\n";
    } else if (request.version == "HTTP/1.0") {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    if (head_only) return SendAll(fd, head) && stay;

    const std::size_t piece = reply.chunk_bytes ? reply.chunk_bytes : std::max<std::size_t>(1, sent_bytes);
    std::size_t offset = 0;
    std::string out = std::move(head);
    do {
        std::string_view part = body.substr(offset, std::min(piece, sent_bytes - offset));
        if (offset > 0 && reply.chunk_delay_ms > 0) {
            if (!SendAll(fd, out) || !Sleep(reply.chunk_delay_ms)) return false;
            out.clear();
        }
        if (chunked && !part.empty()) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", part.size());
            out += size;
            out += part;
            out += "\r\n";
        } else {
            out += part;
        }
        offset += part.size();
    } while (offset < sent_bytes);
    if (chunked && sent_bytes == body.size()) out += "0\r\n\r\n";
    return SendAll(fd, out) && stay;
}

}  // namespace quill::server

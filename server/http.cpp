// A small HTTP/1.1 server on POSIX sockets: an epoll loop reads requests against deadlines and
// limits, a fixed pool of workers answers them, clients in turn; able to answer wrongly on purpose
// for tests.
#include "server/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "server/codec.h"

namespace quill::server {
namespace {

using Clock = std::chrono::steady_clock;

// Maps a status code to the reason phrase of the status line, used by StatusOnly and by SendReply
// when the reply has no reason of its own. Any code not listed still gets the word "Status", so
// the line stays well formed.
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

// Strips only spaces and tabs, the whitespace allowed around header values and list items. CR is
// removed earlier, by ParseHead.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value holds token (ignoring case).
bool HasToken(const std::string* value, std::string_view token) {
    // A null pointer means the header is absent. Example: value "keep-alive, Upgrade" and token
    // "upgrade": the first piece "keep-alive" fails, the rest " Upgrade" is trimmed and matches.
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

// The token characters that are allowed in a method or a header field name.
bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// An empty string is not a token. A header name with a space before its colon ("Host :") fails,
// and so does a folded continuation line, whose name part starts with whitespace.
bool IsToken(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

// End of the head (index of its last LF) or npos, looking from about `from` on. Lines may end in
// LF or CR LF.
std::size_t FindHeadEnd(const std::string& buffer, std::size_t from) {
    // Backs up three bytes so that a terminator split across two reads is still found. Example:
    // one read ends in "\r\n\r" and the next brings "\n"; the search starts before that first LF.
    // The result is the index of the final LF, so the head is buffer[0..result]. Both LF LF and CR
    // LF CR LF endings match.
    from = from > 3 ? from - 3 : 0;
    for (std::size_t p = buffer.find('\n', from); p != std::string::npos;
         p = buffer.find('\n', p + 1)) {
        if (p + 1 < buffer.size() && buffer[p + 1] == '\n') return p + 1;
        if (p + 2 < buffer.size() && buffer[p + 1] == '\r' && buffer[p + 2] == '\n') return p + 2;
    }
    return std::string::npos;
}

// On a non-blocking socket, waiting while the peer's window is full, up to timeout_ms in all.
bool SendAll(int fd, std::string_view data, int timeout_ms) {
    // The deadline covers the whole send, not each call. MSG_NOSIGNAL turns a closed peer into an
    // EPIPE error instead of a SIGPIPE. A zero return or any other error gives false.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!data.empty()) {
        ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLOUT, 0};
            // Waits until the socket is writable, for at most the time left plus 1 ms and never
            // more than a minute. The result is ignored: the loop sends again and checks the
            // deadline itself.
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
            continue;
        }
        return false;
    }
    return true;
}

// Splits the request line and headers into request; sets request.error on a malformed head.
void ParseHead(std::string_view head, Request& request) {
    // Splits on LF and drops one trailing CR per line, so CR LF and bare LF lines both parse. The
    // head passed in ends with its blank line, which gives empty entries that are skipped below.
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
    // A head made only of blank lines has no request line: 400.
    if (first == lines.size()) {
        request.error = 400;
        return;
    }
    std::string_view line = lines[first];
    // Exactly two spaces are required. "GET /" has no second space, and a target containing a
    // space leaves a third one; both get 400.
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        request.error = 400;
        return;
    }
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    request.version = line.substr(sp2 + 1);
    // request.target keeps the target as sent; the path and query are taken from this local view.
    std::string_view target = request.target;
    // Absolute form, as sent through a proxy.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (target.substr(0, scheme.size()) == scheme) {
            std::size_t slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? "/" : target.substr(slash);
        }
    }
    // The query excludes the '?'. It is left untouched when there is none.
    std::size_t q = target.find('?');
    request.path = target.substr(0, q);
    if (q != std::string_view::npos) request.query = target.substr(q + 1);
    // The path must start with '/', so the asterisk form ("OPTIONS *") gets 400.
    if (!IsToken(request.method) || request.path.empty() || request.path[0] != '/') {
        request.error = 400;
        return;
    }
    // A version with the HTTP prefix but another number, such as "HTTP/2.0", gets 505. Anything
    // else, such as "FOO", gets 400.
    if (request.version != "HTTP/1.1" && request.version != "HTTP/1.0") {
        request.error = request.version.substr(0, 5) == "HTTP/" ? 505 : 400;
        return;
    }
    // Headers are kept in order and duplicates are kept too. Only the first colon splits a line,
    // so a value may hold colons ("Host: a:80").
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

// A linear, case-insensitive search where the first match wins. The pointer stays valid only while
// headers is unchanged.
const std::string* Request::Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (EqualsIgnoreCase(n, name)) return &v;
    }
    return nullptr;
}

// A reply the event thread sends by itself, closing the connection after it.
std::string StatusOnly(int status, std::string_view text, const std::string& extra_headers) {
    // Always ends with "Connection: close". extra_headers must be empty or complete lines ending
    // in CR LF, as Refuse's Retry-After line is.
    return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n" + extra_headers +
           "Content-Length: " + std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" +
           std::string(text);
}

// Adds one Content-Type header; every other field keeps its default.
Reply Reply::Text(int status, std::string text) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply.body = std::move(text);
    return reply;
}

// One record per address string, shared by every connection from that address. AddressText folds
// IPv4-mapped IPv6 addresses, so both forms of one peer count as one client.
struct HttpServer::Client {
    std::string address;
    int connections = 0;  // open and not closing
    // Guarded by the server's mutex: workers change them too.
    int running = 0;
    // Dispatched connections waiting for a worker, oldest first.
    std::deque<Connection*> ready;
    // Whether the client sits in the server's turns_ queue, which keeps it there at most once.
    bool in_turn = false;
};

// Owned by the loop's connections_ map, keyed by fd. Readable, Process and Expire each act on it
// according to phase.
struct HttpServer::Connection {
    // Head and Body are reading a request. Idle is kept alive between requests. Busy is with the
    // workers and not watched by epoll. Closing has its write side shut and drops what it reads.
    enum class Phase { Head, Body, Idle, Busy, Closing };
    int fd = -1;
    Client* client = nullptr;  // none once closing
    Phase phase = Phase::Head;
    std::string buffer;
    // Reset to zero whenever the front of buffer is erased, since offsets shift.
    std::size_t scanned = 0;  // of buffer, for the end of the head
    Request request;
    std::size_t body_length = 0;
    bool keep_alive = false;
    std::size_t discarded = 0;  // while closing
    // The deadline is the key of this connection's entry in timers_. timed tells whether that
    // entry exists, so it can be erased exactly.
    Clock::time_point deadline{};
    bool timed = false;
    // The same pair of fields, for the idle_ set.
    Clock::time_point idle_since{};
    bool idle = false;
};

// The event thread: accepts, reads every request head and body against its deadlines, answers
// 408 and 503 itself, hands complete requests to the workers, and closes connections gracefully.
class HttpServer::Loop {
public:
    // The limits are copied once; later changes to the server's limits are not seen by this loop.
    explicit Loop(HttpServer& server) : s_(server), limits_(server.limits_) {}
    // Closes any descriptors still open, for example when Run leaves on an epoll_wait error. The
    // Connection objects go with the map.
    ~Loop() {
        for (auto& [fd, c] : connections_) close(fd);
        if (epoll_ >= 0) close(epoll_);
    }

    // Runs on the caller's thread. Workers start only after the listening and wake descriptors are
    // watched, and at least one worker is started even when limits_.workers is below one.
    void Run() {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) throw std::runtime_error("epoll_create1 failed");
        // The listening socket is made non-blocking so that Accept's loop ends on EAGAIN instead
        // of blocking the event thread.
        fcntl(s_.listen_fd_, F_SETFL, fcntl(s_.listen_fd_, F_GETFL) | O_NONBLOCK);
        Watch(s_.listen_fd_, EPOLL_CTL_ADD);
        Watch(s_.wake_fd_, EPOLL_CTL_ADD);
        std::vector<std::thread> workers;
        for (int i = 0; i < std::max(1, limits_.workers); ++i) {
            workers.emplace_back([this] { s_.Work(); });
        }
        // After Cut runs once, the loop no longer accepts or reads. It waits without a timeout for
        // the workers' wake-ups and leaves when busy_ reaches zero.
        bool cut = false;
        epoll_event events[256];
        for (;;) {
            if (s_.stopping_ && !cut) {
                cut = true;
                Cut();
            }
            if (cut) {
                TakeReturned();
                if (busy_ == 0) break;
            }
            int n = epoll_wait(epoll_, events, 256, cut ? -1 : NextTimeout());
            // Any error other than EINTR ends the loop; the workers are still stopped and joined
            // below.
            if (n < 0 && errno != EINTR) break;
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == s_.listen_fd_) {
                    Accept();
                } else if (fd == s_.wake_fd_) {
                    // Drains the eventfd until EAGAIN, so any number of Wake calls leads to one
                    // pass of TakeReturned.
                    std::uint64_t count;
                    while (read(s_.wake_fd_, &count, sizeof count) > 0) {
                    }
                    TakeReturned();
                } else if (auto it = connections_.find(fd); it != connections_.end()) {
                    Readable(it->second.get());
                }
            }
            // Runs after every wake-up, including a timeout with no events, and handles the
            // deadlines that have passed.
            Expire(Clock::now());
        }
        // Workers waiting on work_ see stopping_ and return. Busy connections have already come
        // back, since busy_ reached zero.
        s_.work_.notify_all();
        for (std::thread& t : workers) t.join();
    }

private:
    // Level-triggered EPOLLIN only, so data left after one recv raises the event again. The fd
    // itself identifies the event.
    void Watch(int fd, int op) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        epoll_ctl(epoll_, op, fd, &e);
    }

    // Returns the time to the earliest connection deadline or to resuming accepts, or -1 to block.
    // One millisecond is added because the cast truncates, so the loop wakes after the deadline
    // rather than just before it. Example: 2.4 ms left gives 2, then 3.
    int NextTimeout() const {
        Clock::time_point next = Clock::time_point::max();
        if (!timers_.empty()) next = timers_.begin()->first;
        if (accept_paused_) next = std::min(next, accept_resume_);
        if (next == Clock::time_point::max()) return -1;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        return static_cast<int>(std::clamp<long long>(ms.count() + 1, 0, 60000));
    }

    // The set is keyed by (time, connection), so the old entry is erased first. Each connection
    // has at most one timer.
    void SetDeadline(Connection* c, Clock::time_point when) {
        if (c->timed) timers_.erase({c->deadline, c});
        c->deadline = when;
        c->timed = true;
        timers_.insert({when, c});
    }

    // Does nothing if the state is unchanged. Otherwise it publishes the size of idle_ under the
    // mutex and notifies changed_, which AwaitIdle waits on.
    void SetIdle(Connection* c, bool idle) {
        if (c->idle == idle) return;
        if (c->idle) idle_.erase({c->idle_since, c});
        c->idle = idle;
        if (idle) {
            c->idle_since = Clock::now();
            idle_.insert({c->idle_since, c});
        }
        std::lock_guard lock(s_.mutex_);
        s_.idle_count_ = idle_.size();
        s_.changed_.notify_all();
    }

    // Accepts until accept4 fails; EAGAIN and other errors end the loop through the return below.
    // Expire adds the listening fd back after a resource pause.
    void Accept() {
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            int fd = accept4(s_.listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: stop listening for a moment instead of spinning.
                    epoll_ctl(epoll_, EPOLL_CTL_DEL, s_.listen_fd_, nullptr);
                    accept_paused_ = true;
                    accept_resume_ = Clock::now() + std::chrono::milliseconds(100);
                }
                return;
            }
            int one = 1;
            // Small replies go out without waiting for Nagle's algorithm.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::string address = AddressText(addr);
            if (open_ >= limits_.max_connections) TakeReturned();  // one may be idle by now
            // If the server is still at its limit, the longest-idle kept-alive connection is
            // closed to make room.
            if (open_ >= limits_.max_connections && !idle_.empty()) {
                Close(idle_.begin()->second);  // the longest-idle kept-alive connection
            }
            // from_client is zero for an address with no record yet.
            auto it = clients_.find(address);
            int from_client = it == clients_.end() ? 0 : it->second->connections;
            if (open_ >= limits_.max_connections || from_client >= limits_.max_client_connections) {
                Refuse(fd);
                continue;
            }
            // A Client record is created only for an accepted connection. Release removes it when
            // nothing of that client remains.
            if (it == clients_.end()) {
                it = clients_.emplace(address, std::make_unique<Client>()).first;
                it->second->address = address;
            }
            auto owned = std::make_unique<Connection>();
            Connection* c = owned.get();
            c->fd = fd;
            c->client = it->second.get();
            // The handler sees the peer's address. TakeReturned sets it again after each reset of
            // the request.
            c->request.client = address;
            connections_.emplace(fd, std::move(owned));
            ++c->client->connections;
            ++open_;
            Watch(fd, EPOLL_CTL_ADD);
            // A connection that sends nothing is a slow client too.
            SetDeadline(c, Clock::now() + std::chrono::milliseconds(limits_.head_timeout_ms));
        }
    }

    // An IPv4-mapped IPv6 address is printed as dotted IPv4 from its last four bytes. Other
    // families yield an empty address.
    static std::string AddressText(const sockaddr_storage& addr) {
        char text[INET6_ADDRSTRLEN] = "";
        if (addr.ss_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text,
                      sizeof text);
        } else if (addr.ss_family == AF_INET6) {
            const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
            if (IN6_IS_ADDR_V4MAPPED(&a)) {
                inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
            } else {
                inet_ntop(AF_INET6, &a, text, sizeof text);
            }
        }
        return text;
    }

    // The server is full, or this address has its share: 503 with a time to come back.
    void Refuse(int fd) {
        // Reads and drops up to 64 KiB that the client has already sent. Closing a socket with
        // unread data resets the connection, which could lose the 503.
        char sink[16384];
        for (int i = 0; i < 4 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
        }
        SendNow(fd, StatusOnly(503, "the server is busy; try again shortly\n",
                               "Retry-After: " + std::to_string(limits_.retry_after_s) + "\r\n"));
        // When as many connections as max_connections are already lingering, the refused one is
        // closed at once.
        if (closing_ >= limits_.max_connections) {
            close(fd);
            return;
        }
        // The refused connection has no client. It does not count in open_ or in any address's
        // share, only in closing_, which Close lowers again.
        auto owned = std::make_unique<Connection>();
        Connection* c = owned.get();
        c->fd = fd;
        connections_.emplace(fd, std::move(owned));
        ++closing_;
        c->phase = Connection::Phase::Closing;
        // Sends FIN after the 503 while still reading. Expire closes the connection after kLinger,
        // or Readable closes it when the peer closes.
        shutdown(fd, SHUT_WR);
        Watch(fd, EPOLL_CTL_ADD);
        SetDeadline(c, Clock::now() + kLinger);
    }

    // Used by the event thread for 503, 408 and 100 Continue; it must never block there.
    static void SendNow(int fd, const std::string& data) {
        // Small enough for an empty socket buffer; whatever does not fit is dropped.
        ssize_t ignored = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)ignored;
    }

    // A Busy connection was removed from epoll by Dispatch, but an event already returned in the
    // same batch may still name it.
    void Readable(Connection* c) {
        if (c->phase == Connection::Phase::Busy) return;
        char chunk[16384];
        // Drains until EAGAIN. End of stream, an error, or more than kMaxDiscard bytes in total
        // closes the connection early.
        if (c->phase == Connection::Phase::Closing) {
            for (;;) {
                ssize_t n = recv(c->fd, chunk, sizeof chunk, 0);
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
                if (n <= 0 || (c->discarded += static_cast<std::size_t>(n)) > kMaxDiscard) {
                    Close(c);
                    return;
                }
            }
        }
        // Other phases read one chunk per event; level triggering reports any rest again.
        ssize_t n = recv(c->fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // Zero means the peer closed its side.
        if (n <= 0) {
            Close(c);  // gone; half a request has nobody to answer
            return;
        }
        // Data on an idle connection starts a new request: it leaves the idle set and gets a head
        // deadline.
        if (c->phase == Connection::Phase::Idle) {
            SetIdle(c, false);
            c->phase = Connection::Phase::Head;
            SetDeadline(c, Clock::now() + std::chrono::milliseconds(limits_.head_timeout_ms));
        }
        c->buffer.append(chunk, static_cast<std::size_t>(n));
        Process(c);
    }

    // Moves a connection on as far as its buffer allows.
    void Process(Connection* c) {
        if (c->phase == Connection::Phase::Head) {
            // Blank lines before a request line are ignored (also between kept-alive requests).
            std::size_t text = c->buffer.find_first_not_of("\r\n");
            if (text == std::string::npos) {
                c->buffer.clear();
                c->scanned = 0;
                return;
            }
            if (text > 0) {
                c->buffer.erase(0, text);
                c->scanned = 0;
            }
            // Searches only the bytes after scanned, less three.
            std::size_t head_end = FindHeadEnd(c->buffer, c->scanned);
            if (head_end == std::string::npos) {
                // Remembers how far the search got. A buffer larger than max_header_bytes with no
                // head end gets 431.
                c->scanned = c->buffer.size();
                if (c->buffer.size() > limits_.max_header_bytes) TooLarge(c);
                return;
            }
            c->scanned = 0;
            // The head itself is too long. Example: with a limit of 8192, head_end 8192 means a
            // head of 8193 bytes.
            if (head_end >= limits_.max_header_bytes) {
                TooLarge(c);
                return;
            }
            Request& request = c->request;
            // The head includes its final LF. Only the head is erased, so body bytes already read
            // stay in buffer.
            ParseHead(std::string_view(c->buffer).substr(0, head_end + 1), request);
            c->buffer.erase(0, head_end + 1);
            // Requests with errors still go to the workers, which answer them; Dispatch turns off
            // keep-alive for them.
            if (request.error) return Dispatch(c);
            const std::string* connection = request.Header("Connection");
            // HTTP/1.1 stays open unless "close" is listed; HTTP/1.0 stays open only with
            // "keep-alive".
            c->keep_alive = request.version == "HTTP/1.1" ? !HasToken(connection, "close")
                                                          : HasToken(connection, "keep-alive");
            // Any Transfer-Encoding header, whatever its value, gets 501.
            if (request.Header("Transfer-Encoding")) {
                request.error = 501;  // no client of ours sends chunked bodies
                return Dispatch(c);
            }
            std::size_t length = 0;
            bool have_length = false;
            // Every Content-Length header is checked, not just the first. "5" and "5" pass; "5"
            // and "6", or a value ParseDecimal rejects under the cap of 1<<40, give 400.
            for (const auto& [name, value] : request.headers) {
                if (!EqualsIgnoreCase(name, "Content-Length")) continue;
                auto v = ParseDecimal(value, 1LL << 40);
                if (!v || (have_length && length != static_cast<std::size_t>(*v))) {
                    request.error = 400;
                    return Dispatch(c);
                }
                length = static_cast<std::size_t>(*v);
                have_length = true;
            }
            // The limit comes from the server's callback for this request. Example: a limit of 1
            // MiB and a length of 2 MiB gives 413.
            if (length > s_.body_limit_(request)) {
                request.error = 413;  // decided from the head: the body is never read
                return Dispatch(c);
            }
            // 100 Continue is sent only to HTTP/1.1 clients that asked for it and whose body has
            // not already arrived.
            if (length > c->buffer.size() && request.version == "HTTP/1.1" &&
                HasToken(request.Header("Expect"), "100-continue")) {
                SendNow(c->fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            c->body_length = length;
            c->phase = Connection::Phase::Body;
            // The body deadline replaces the head deadline.
            SetDeadline(c, Clock::now() + std::chrono::milliseconds(limits_.body_timeout_ms));
        }
        // Reached straight after the head, so a request with length zero is dispatched at once.
        // Bytes past the body stay in buffer for the next pipelined request.
        if (c->phase == Connection::Phase::Body && c->buffer.size() >= c->body_length) {
            c->request.body = c->buffer.substr(0, c->body_length);
            c->buffer.erase(0, c->body_length);
            Dispatch(c);
        }
    }

    // Parses only the first line, so the handler gets the method and target. Any error from that
    // parse is replaced by 431.
    void TooLarge(Connection* c) {
        ParseHead(c->buffer.substr(0, c->buffer.find('\n')), c->request);
        c->request.error = 431;
        Dispatch(c);
    }

    // To the workers, in the client's turn. The connection is not read meanwhile.
    void Dispatch(Connection* c) {
        // An error always closes the connection after its reply. The timer and the epoll watch are
        // removed, so nothing reads the connection until it is returned.
        if (c->request.error) c->keep_alive = false;
        if (c->timed) timers_.erase({c->deadline, c});
        c->timed = false;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
        c->phase = Connection::Phase::Busy;
        ++busy_;
        std::lock_guard lock(s_.mutex_);
        Client* client = c->client;
        client->ready.push_back(c);
        // The client enters turns_ only if it is not queued already and is below its running cap.
        // Otherwise a worker queues it again when it finishes a request.
        if (!client->in_turn && client->running < limits_.max_client_running) {
            client->in_turn = true;
            s_.turns_.push_back(client);
            s_.work_.notify_one();
        }
    }

    // Takes the finished connections under the mutex and handles them without it; SetIdle and
    // Release take the lock themselves.
    void TakeReturned() {
        std::vector<std::pair<Connection*, After>> returned;
        {
            std::lock_guard lock(s_.mutex_);
            returned.swap(s_.returned_);
        }
        for (auto [c, after] : returned) {
            --busy_;
            // A fresh request for the next exchange, with the client's address restored.
            c->request = Request{};
            c->request.client = c->client->address;
            if (after == After::Abort) {
                // SendReply set SO_LINGER to zero, so close sends a reset.
                Close(c);  // with a zero linger: a reset, as the reply asked
                continue;
            }
            // While stopping, even a keep-alive reply ends the connection.
            if (after == After::Close || s_.stopping_) {
                StartClosing(c);
                continue;
            }
            // Frees a large buffer left mostly empty: capacity over 64 KiB with under 4 KiB in
            // use.
            if (c->buffer.capacity() > 64 * 1024 && c->buffer.size() < 4096) c->buffer.shrink_to_fit();
            // Watched again, since Dispatch removed it from epoll.
            Watch(c->fd, EPOLL_CTL_ADD);
            if (c->buffer.empty()) {
                c->phase = Connection::Phase::Idle;
                SetIdle(c, true);
                SetDeadline(c, Clock::now() + std::chrono::milliseconds(limits_.idle_timeout_ms));
            } else {  // the next request came along with the last one
                c->phase = Connection::Phase::Head;
                SetDeadline(c, Clock::now() + std::chrono::milliseconds(limits_.head_timeout_ms));
                // Pipelined bytes are already read, so no new event would report them; they are
                // processed now.
                Process(c);
            }
        }
    }

    // Accepting resumes once the pause is over, unless the server is stopping.
    void Expire(Clock::time_point now) {
        if (accept_paused_ && now >= accept_resume_ && !s_.stopping_) {
            accept_paused_ = false;
            Watch(s_.listen_fd_, EPOLL_CTL_ADD);
        }
        // Timers are popped in deadline order until one lies in the future.
        while (!timers_.empty() && timers_.begin()->first <= now) {
            Connection* c = timers_.begin()->second;
            timers_.erase(timers_.begin());
            c->timed = false;
            switch (c->phase) {
            case Connection::Phase::Head:
            case Connection::Phase::Body:
                // Too slow: the whole head or body did not arrive in time.
                SendNow(c->fd, StatusOnly(408, "request not received in time\n", ""));
                StartClosing(c);
                break;
            // Dispatch removes the timer of a Busy connection, and lingering connections end here
            // after kLinger.
            case Connection::Phase::Idle:  // a kept-alive connection nobody uses: just close
            case Connection::Phase::Closing:
            case Connection::Phase::Busy:
                Close(c);
                break;
            }
        }
    }

    // Leaves the connection's share and ends it gracefully: whatever the client still sends is
    // read and dropped for a moment, so that it sees our last reply rather than a reset.
    void StartClosing(Connection* c) {
        SetIdle(c, false);
        Release(c);
        // While stopping, or when too many connections already linger, the connection is closed at
        // once.
        if (s_.stopping_ || closing_ >= limits_.max_connections) {
            Close(c);
            return;
        }
        // Busy connections are not in the epoll set, so they must be watched again to read what
        // the client sends.
        const bool watched = c->phase != Connection::Phase::Busy;
        c->phase = Connection::Phase::Closing;
        ++closing_;
        c->buffer = std::string();
        shutdown(c->fd, SHUT_WR);
        if (!watched) Watch(c->fd, EPOLL_CTL_ADD);
        SetDeadline(c, Clock::now() + kLinger);
    }

    // Clearing client makes this run once per connection. The Client record is erased when it has
    // no connections, nothing running and nothing waiting.
    void Release(Connection* c) {
        if (!c->client) return;
        Client* client = c->client;
        c->client = nullptr;
        --open_;
        std::lock_guard lock(s_.mutex_);
        if (--client->connections == 0 && client->running == 0 && client->ready.empty()) {
            clients_.erase(client->address);
        }
    }

    // closing_ is lowered only for connections that were lingering, which are already released. c
    // is destroyed by the erase, so the erase comes last.
    void Close(Connection* c) {
        if (c->timed) timers_.erase({c->deadline, c});
        SetIdle(c, false);
        if (c->phase == Connection::Phase::Closing && !c->client) --closing_;
        Release(c);
        close(c->fd);  // also leaves the epoll set
        connections_.erase(c->fd);
    }

    // Stopping: connections waiting for a worker are dropped, the others are cut, and the loop
    // then only waits for the workers to give back the ones they hold.
    void Cut() {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, s_.listen_fd_, nullptr);
        {
            std::lock_guard lock(s_.mutex_);
            for (auto& [address, client] : clients_) {
                for (Connection* c : client->ready) {
                    --busy_;
                    c->phase = Connection::Phase::Head;
                }
                client->ready.clear();
                client->in_turn = false;
            }
            s_.turns_.clear();
        }
        // The connections are collected first, because Close erases from connections_.
        std::vector<Connection*> all;
        for (auto& [fd, c] : connections_) all.push_back(c.get());
        for (Connection* c : all) {
            // Busy connections are shut down but kept, so a worker's sends fail fast. They come
            // back through TakeReturned and are then closed because stopping_ is set.
            shutdown(c->fd, SHUT_RDWR);
            if (c->phase != Connection::Phase::Busy) Close(c);
        }
    }

    static constexpr auto kLinger = std::chrono::seconds(2);
    static constexpr std::size_t kMaxDiscard = 1 << 20;

    HttpServer& s_;
    const HttpLimits limits_;
    int epoll_ = -1;
    std::unordered_map<int, std::unique_ptr<Connection>> connections_;
    std::unordered_map<std::string, std::unique_ptr<Client>> clients_;
    // Ordered by deadline, with the pointer breaking ties, so begin() is the next one due.
    std::set<std::pair<Clock::time_point, Connection*>> timers_;
    std::set<std::pair<Clock::time_point, Connection*>> idle_;  // kept-alive, longest idle first
    int open_ = 0;     // connections that count against the limits
    int closing_ = 0;  // answered and lingering
    int busy_ = 0;     // with the workers, or waiting for one
    // Set by Accept when it runs out of resources; accept_resume_ is when Expire watches the
    // listening socket again.
    bool accept_paused_ = false;
    Clock::time_point accept_resume_{};
};

// The eventfd exists before Run, so Stop and Wake can be called from any thread. It is
// non-blocking so the loop's drain ends on EAGAIN.
HttpServer::HttpServer(Handler handler, BodyLimit body_limit, HttpLimits limits)
    : handler_(std::move(handler)), body_limit_(std::move(body_limit)), limits_(limits) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw std::runtime_error("eventfd failed");
}

HttpServer::~HttpServer() {
    if (listen_fd_ >= 0) close(listen_fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
}

// Tries each resolved address until bind and listen both succeed, keeping the last error for the
// message. It returns the port actually bound, so port 0 yields the kernel's choice.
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
        // Lets the port be bound again while old connections linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // A deep backlog: a burst of connections is accepted and answered, not left to retry.
        if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, 4096) == 0) {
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

// Blocks the calling thread until Stop has been called and every busy connection has been
// returned.
void HttpServer::Run() {
    Loop loop(*this);
    loop.Run();
}

// stopping_ is set under the mutex so the wait predicates of workers and sleepers see it. Wake
// ends the event thread's epoll_wait.
void HttpServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (listen_fd_ >= 0) shutdown(listen_fd_, SHUT_RDWR);
        changed_.notify_all();
        work_.notify_all();
    }
    Wake();
}

void HttpServer::Wake() {
    std::uint64_t one = 1;
    ssize_t ignored = write(wake_fd_, &one, sizeof one);
    (void)ignored;
}

// Returns whether at least count kept-alive connections became idle before the timeout. A count of
// zero returns true at once.
bool HttpServer::AwaitIdle(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return idle_count_ >= count; });
}

// A sleep that Stop cuts short; it returns false when the server is stopping.
bool HttpServer::Sleep(int ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_.load(); });
    return !stopping_;
}

// Takes the first client in turns_ and its oldest ready connection. Example with a cap of 2: a
// client with three waiting gets one worker and is queued again, then gets a second worker and is
// not queued, because running equals the cap.
void HttpServer::Work() {
    const int cap = std::max(1, limits_.max_client_running);
    for (;;) {
        Connection* c;
        Client* client;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !turns_.empty(); });
            if (stopping_) return;
            client = turns_.front();
            turns_.pop_front();
            c = client->ready.front();
            client->ready.pop_front();
            ++client->running;
            // Round robin: a client with more waiting goes to the back of the line.
            if (!client->ready.empty() && client->running < cap) {
                turns_.push_back(client);
                work_.notify_one();
            } else {
                client->in_turn = false;
            }
        }
        // A handler exception gives a 500 and closes the connection.
        bool keep = c->keep_alive;
        Reply reply;
        try {
            reply = handler_(c->request);
        } catch (...) {
            reply = Reply::Text(500, "internal error\n");
            keep = false;
        }
        // Written by the worker outside the lock; the event thread does not touch a Busy
        // connection's fd.
        keep = SendReply(c->fd, c->request, reply, keep);
        const After after = reply.action == Reply::Action::Reset ? After::Abort
                            : keep                               ? After::Keep
                                                                 : After::Close;
        {
            // The cap may have kept the client out of turns_, so finishing a request can queue it
            // again.
            std::lock_guard lock(mutex_);
            --client->running;
            if (!client->ready.empty() && !client->in_turn) {
                client->in_turn = true;
                turns_.push_back(client);
                work_.notify_one();
            }
            // The event thread learns of finished connections only through returned_ and the
            // wake-up that follows.
            returned_.emplace_back(c, after);
        }
        Wake();
    }
}

// Returns whether the connection stays open. A delay that Stop interrupts returns false without
// sending. Close sends nothing, and Reset sets a zero linger so that the later close sends a
// reset.
bool HttpServer::SendReply(int fd, const Request& request, const Reply& reply, bool keep_alive) {
    if (reply.delay_ms > 0 && !Sleep(reply.delay_ms)) return false;
    if (reply.action == Reply::Action::Close) return false;
    if (reply.action == Reply::Action::Reset) {
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return false;
    }
    // A HEAD reply sends the head only, with the Content-Length of the full body.
    const bool head_only = request.method == "HEAD";
    const std::string_view body = reply.body;
    // Example: a body of 100 bytes with truncate 40 sends 40 bytes and then closes, since the body
    // was not complete.
    const std::size_t sent_bytes = std::min(body.size(), reply.truncate);
    bool stay = keep_alive && sent_bytes == body.size();

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                       (reply.reason.empty() ? ReasonPhrase(reply.status) : reply.reason) + "\r\n";
    bool explicit_length = false;
    for (const auto& [name, value] : reply.headers) {
        if (EqualsIgnoreCase(name, "Content-Length")) explicit_length = true;
        // A Connection header from the reply is dropped; the server writes its own below.
        if (EqualsIgnoreCase(name, "Connection")) continue;  // ours decides
        head += name + ": " + value + "\r\n";
    }
    const bool chunked = reply.length == Reply::Length::Chunked;
    // Auto with a Content-Length from the handler sends it as given and closes. None lets the
    // close end the body. Fixed announces fixed_length whatever the body and closes. Chunked may
    // stay open.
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
    // For HTTP/1.1 staying open is the default; an HTTP/1.0 client must be told.
    if (!stay) {
        head += "Connection: close\r\n";
    } else if (request.version == "HTTP/1.0") {
        head += "Connection: keep-alive\r\n";
    }
    head += "\r\n";
    // Stays open only if the whole head was sent.
    if (head_only) return SendAll(fd, head, limits_.send_timeout_ms) && stay;

    // Without chunk_bytes the body goes as one piece. At least one byte is used, so an empty body
    // ends the loop after a single pass.
    const std::size_t piece = reply.chunk_bytes ? reply.chunk_bytes : std::max<std::size_t>(1, sent_bytes);
    std::size_t offset = 0;
    std::string out = std::move(head);
    // Runs at least once, so the head is sent even with an empty body. Example: "abcdef", chunked,
    // chunk_bytes 4 gives "4\r\nabcd\r\n" and "2\r\nef\r\n", then "0\r\n\r\n".
    do {
        std::string_view part = body.substr(offset, std::min(piece, sent_bytes - offset));
        // With a chunk delay, the text gathered so far is sent before each pause. Without one,
        // everything goes out in one SendAll at the end.
        if (offset > 0 && reply.chunk_delay_ms > 0) {
            if (!SendAll(fd, out, limits_.send_timeout_ms) || !Sleep(reply.chunk_delay_ms)) return false;
            out.clear();
        }
        // An empty part gets no frame, since a zero-size chunk would end the body.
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
    // The last chunk is written only when the whole body was sent, so a truncated chunked body
    // ends without it.
    if (chunked && sent_bytes == body.size()) out += "0\r\n\r\n";
    return SendAll(fd, out, limits_.send_timeout_ms) && stay;
}

}  // namespace quill::server

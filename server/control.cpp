// Test mode: replies scripted per path (with faults) and the log of what each path received.
#include "server/control.h"

#include <chrono>

#include "server/codec.h"

namespace quill::server {
namespace {

// Every error reply is a 400 whose body is the reason as one text line.
Reply BadRequest(const std::string& why) { return Reply::Text(400, why + "\n"); }

// Parses a decimal query value into out; false when it is not a number up to max.
bool Number(const std::string& text, long long max, long long& out) {
    // Used for every numeric parameter, each with its own ceiling, e.g. 999 for status and 600000
    // ms for delays.
    auto v = ParseDecimal(text, max);
    if (!v) return false;
    out = *v;
    return true;
}

}  // namespace

Reply Control::Handle(const Request& request) {
    // Handle is only called for paths under kPrefix, so the command is the rest of the path, e.g.
    // "/_control/wait" gives "wait".
    std::string command = request.path.substr(std::string(kPrefix).size());
    auto query = ParseForm(request.query);
    if (!query) return BadRequest("bad query encoding");
    // Every command except script and reset needs "path"; script reads its own copy, and reset
    // treats a missing path as all paths.
    const std::string* path = FindField(*query, "path");

    if (command == "script") return Script(request);
    if (command == "reset") {
        std::lock_guard lock(mutex_);
        if (path) {
            // Drops both the script and the received log of this one path and leaves other paths
            // alone.
            scripts_.erase(*path);
            log_.erase(*path);
        } else {
            scripts_.clear();
            log_.clear();
        }
        return Reply::Text(200, "ok\n");
    }
    if (!path) return BadRequest("path missing");
    // count is a wait for zero requests with no timeout: the predicate holds at once, so it
    // answers 200 with the number logged so far.
    if (command == "count") return Wait(*path, 0, 0);
    if (command == "wait") {
        // Defaults: wait for the first request, for up to ten seconds.
        long long count = 1, timeout_ms = 10000;
        const std::string* c = FindField(*query, "count");
        const std::string* t = FindField(*query, "timeout_ms");
        if ((c && !Number(*c, 1000000, count)) || (t && !Number(*t, 600000, timeout_ms))) {
            return BadRequest("bad count or timeout_ms");
        }
        return Wait(*path, count, timeout_ms);
    }
    if (command == "log") return Log(*path);
    if (command == "body") {
        long long index = 0;
        const std::string* i = FindField(*query, "index");
        // index counts from 0 in arrival order, the same numbering the log listing prints.
        if (!i || !Number(*i, 1LL << 30, index)) return BadRequest("bad index");
        std::lock_guard lock(mutex_);
        auto it = log_.find(*path);
        if (it == log_.end() || index >= static_cast<long long>(it->second.size())) {
            return Reply::Text(404, "no such request\n");
        }
        Reply reply;
        reply.headers.emplace_back("Content-Type", "application/octet-stream");
        // Returns the stored body raw, not in the base64 form of the log listing.
        reply.body = it->second[static_cast<std::size_t>(index)].body;
        return reply;
    }
    return Reply::Text(404, "unknown control command\n");
}

Reply Control::Script(const Request& request) {
    // Handle has already parsed this same query and returned on a bad encoding, so this parse
    // succeeds and is used without a check.
    auto query = ParseForm(request.query);
    // A step is used once by default, and the request's own body becomes the scripted reply body.
    Step step{{}, 1};
    Reply& r = step.reply;
    r.body = request.body;
    std::string path;
    // Parameters apply in order, so a repeated name overrides the earlier value, except header,
    // which adds one more header each time.
    for (const auto& [name, value] : *query) {
        long long n = 0;
        if (name == "path") {
            // A scripted path may not lie under kPrefix, so a script can never hide a control
            // command.
            if (value.empty() || value[0] != '/' || value.rfind(kPrefix, 0) == 0) {
                return BadRequest("path must start with / and not be a control path");
            }
            path = value;
        } else if (name == "status") {
            if (!Number(value, 999, n) || n < 100) return BadRequest("bad status");
            r.status = static_cast<int>(n);
        } else if (name == "reason") {
            if (value.find_first_of("\r\n") != std::string::npos) return BadRequest("bad reason");
            r.reason = value;
        } else if (name == "header") {
            std::size_t colon = value.find(':');
            if (colon == 0 || colon == std::string::npos ||
                value.find_first_of("\r\n") != std::string::npos) {
                return BadRequest("header must be Name: Value");
            }
            // Blanks after the colon are dropped: "X-A:  b" gives the header "X-A" with the value
            // "b", and "X-A:" gives an empty value.
            std::size_t start = value.find_first_not_of(' ', colon + 1);
            r.headers.emplace_back(value.substr(0, colon),
                                   start == std::string::npos ? "" : value.substr(start));
        } else if (name == "length") {
            if (value == "auto") {
                r.length = Reply::Length::Auto;
            } else if (value == "none") {
                r.length = Reply::Length::None;
            } else if (value == "chunked") {
                r.length = Reply::Length::Chunked;
            } else if (Number(value, 1LL << 40, n)) {
                r.length = Reply::Length::Fixed;
                r.fixed_length = static_cast<std::size_t>(n);
            } else {
                return BadRequest("bad length");
            }
        } else if (name == "truncate") {
            if (!Number(value, 1LL << 40, n)) return BadRequest("bad truncate");
            r.truncate = static_cast<std::size_t>(n);
        } else if (name == "delay_ms") {
            if (!Number(value, 600000, n)) return BadRequest("bad delay_ms");
            r.delay_ms = static_cast<int>(n);
        } else if (name == "chunk_bytes") {
            if (!Number(value, 1LL << 30, n)) return BadRequest("bad chunk_bytes");
            r.chunk_bytes = static_cast<std::size_t>(n);
        } else if (name == "chunk_delay_ms") {
            if (!Number(value, 600000, n)) return BadRequest("bad chunk_delay_ms");
            r.chunk_delay_ms = static_cast<int>(n);
        } else if (name == "action") {
            if (value == "reply") {
                r.action = Reply::Action::Send;
            } else if (value == "close") {
                r.action = Reply::Action::Close;
            } else if (value == "reset") {
                r.action = Reply::Action::Reset;
            } else {
                return BadRequest("bad action");
            }
        } else if (name == "repeat") {
            if (value == "always") {
                step.remaining = -1;
            } else if (!Number(value, 1LL << 40, step.remaining) || step.remaining == 0) {
                return BadRequest("bad repeat");
            }
        } else {
            return BadRequest("unknown parameter " + name);
        }
    }
    if (path.empty()) return BadRequest("path missing");
    std::lock_guard lock(mutex_);
    // Steps queue per path in call order; the reply is the queue length, e.g. "2" after the second
    // script call for a path.
    auto& steps = scripts_[path];
    steps.push_back(std::move(step));
    return Reply::Text(200, std::to_string(steps.size()) + "\n");
}

std::optional<Reply> Control::Take(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(path);
    // No script, or a script whose steps are all used up, means no scripted reply for this path.
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    Step& step = it->second.front();
    // Copied so the reply outlives the step, which the next line may pop.
    Reply reply = step.reply;
    // A remaining of -1 never counts down, so an "always" step stays at the front and later steps
    // for that path never run; a count of 2 serves two requests and is then popped.
    if (step.remaining > 0 && --step.remaining == 0) it->second.pop_front();
    return reply;
}

void Control::Record(const Request& request) {
    std::lock_guard lock(mutex_);
    // Wakes every waiter on each record; each one rechecks the count for its own path.
    log_[request.path].push_back(request);
    recorded_.notify_all();
}

void Control::Shutdown() {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a waiter cannot miss it between checking its predicate and going to
    // sleep.
    shutdown_ = true;
    recorded_.notify_all();
}

Reply Control::Wait(const std::string& path, long long count, long long timeout_ms) {
    std::unique_lock lock(mutex_);
    auto logged = [&] {
        auto it = log_.find(path);
        return it == log_.end() ? 0LL : static_cast<long long>(it->second.size());
    };
    bool reached = recorded_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                      [&] { return shutdown_ || logged() >= count; });
    // A wait ended by Shutdown or by the timeout answers 408, but the body still gives the number
    // logged so far.
    reached = reached && logged() >= count;
    return Reply::Text(reached ? 200 : 408, std::to_string(logged()) + "\n");
}

Reply Control::Log(const std::string& path) {
    std::lock_guard lock(mutex_);
    std::string out;
    auto it = log_.find(path);
    if (it != log_.end()) {
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            const Request& r = it->second[i];
            out += "request " + std::to_string(i) + "\n";
            out += "method " + r.method + "\n";
            out += "target " + r.target + "\n";
            out += "path " + r.path + "\n";
            out += "query " + r.query + "\n";
            out += "version " + r.version + "\n";
            for (const auto& [name, value] : r.headers) out += "header " + name + ": " + value + "\n";
            out += "body-length " + std::to_string(r.body.size()) + "\n";
            // The body is written in base64 so binary data and line breaks cannot break the
            // one-line-per-field listing; a blank line ends each request.
            out += "body-base64 " + Base64Encode(r.body) + "\n\n";
        }
    }
    return Reply::Text(200, out);
}

}  // namespace quill::server

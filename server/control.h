// Test mode: replies scripted per path (with faults) and the log of what each path received.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/http.h"

namespace quill::server {

class Control {
public:
    static constexpr const char* kPrefix = "/_control/";

    // Answers a request under kPrefix.
    Reply Handle(const Request& request);
    // The next scripted reply for path, if its script is not exhausted.
    std::optional<Reply> Take(const std::string& path);
    void Record(const Request& request);
    // Releases waiting control requests so the server can stop.
    void Shutdown();

private:
    struct Step {
        Reply reply;
        long long remaining;  // -1: always
    };

    Reply Script(const Request& request);
    Reply Wait(const std::string& path, long long count, long long timeout_ms);
    Reply Log(const std::string& path);

    std::mutex mutex_;
    std::condition_variable recorded_;
    bool shutdown_ = false;
    std::map<std::string, std::deque<Step>> scripts_;
    std::map<std::string, std::vector<Request>> log_;
};

}  // namespace quill::server

// The program's server protocol: resource, server and language lists, user identifiers, the
// transliteration table and pages from the content folder, and translations through a Translator.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/control.h"
#include "server/http.h"
#include "server/translator.h"

namespace quill::server {

struct ServiceOptions {
    std::string content_dir;
    std::string base_url;  // ends with "/"
    bool test_mode = false;
    int lanes = 2;  // translations of one direction at once: the engine's pipelines per mode
    std::size_t piece_bytes = 0;  // longer texts go to the engine in pieces of this size; 0: whole
    std::chrono::milliseconds translate_timeout{10000};  // waiting for a lane included
};

// Lets at most `capacity` callers through at once. Waiting callers are let through one client at
// a time in turn, each client's own in the order they came, so no client holds the others out.
class FairGate {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    explicit FairGate(int capacity) : capacity_(capacity < 1 ? 1 : capacity) {}

    // false when the deadline passed first.
    bool Enter(const std::string& client, Deadline deadline);
    void Leave();
    // For tests: waits until `count` callers are waiting.
    bool AwaitWaiting(std::size_t count, Deadline deadline);

private:
    struct Ticket {
        bool admitted = false;
    };
    void Admit();  // with mutex_ held

    const int capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int holders_ = 0;
    std::size_t waiting_ = 0;
    std::deque<std::string> turns_;  // clients with waiting callers, in turn order
    std::unordered_map<std::string, std::deque<Ticket*>> queues_;
};

// Cuts text into pieces of at most max_bytes (0: no cutting), preferably after a sentence's end
// or a line break, else after a space, else at a character boundary; every piece but the last is
// at least half that size. The pieces joined give the text back.
std::vector<std::string_view> SplitText(std::string_view text, std::size_t max_bytes);

class Service {
public:
    static constexpr std::size_t kMaxBody = 64 * 1024;

    Service(ServiceOptions options, std::unique_ptr<Translator> translator);

    Reply Handle(const Request& request);
    std::size_t BodyLimit(const Request& request) const;
    void Shutdown() { control_.Shutdown(); }
    // For tests: waits until `count` translation pieces of the direction wait for their turn.
    bool AwaitWaiting(const Direction& direction, std::size_t count, FairGate::Deadline deadline) {
        return Gate(direction).AwaitWaiting(count, deadline);
    }

    // The documents themselves, also for tests.
    std::string ResourceList() const;
    std::string ServerList() const;
    std::string LanguageListPayload() const;

private:
    Reply Translate(const Request& request);
    Reply File(const std::string& name, const char* content_type) const;
    FairGate& Gate(const Direction& direction);

    ServiceOptions options_;
    std::unique_ptr<Translator> translator_;
    Control control_;
    std::mutex gates_mutex_;
    std::map<std::pair<unsigned, unsigned>, std::unique_ptr<FairGate>> gates_;  // per direction
};

}  // namespace quill::server

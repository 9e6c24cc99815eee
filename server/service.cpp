// The program's server protocol: resource, server and language lists, user identifiers, the
// transliteration table and pages from the content folder, and translations through a Translator.
#include "server/service.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

#include "server/codec.h"
#include "server/ini.h"

namespace quill::server {
namespace {

// Framing "type" codes of the replies this server frames.
constexpr const char* kTranslationType = "2";
// Like kTranslationType, these are passed to Frame together with the payload; Handle picks one per
// route.
constexpr const char* kUserIdType = "3";
constexpr const char* kLanguagesType = "1";

// Pairs a section of the resource list with a route that ResourceList appends to the base URL.
struct Resource {
    const char* section;
    const char* route;  // below the base URL
};

// In the order the program indexes them.
const Resource kResources[] = {
    {"ServerList", "servers.ini"}, {"Program", "program"},   {"UserID", "userid"},
    {"Translit", "translit.ini"},  {"Languages", "languages"}, {"Translation", "translate"},
    {"Support", "support"},        {"Ad1", "ad.html"},        {"Ad2", "ad.gif"},
    {"Ad3", "ad.jpg"},             {"Logo1", "logo.html"},    {"Logo2", "logo.gif"},
    {"Logo3", "logo.jpg"},
};

struct StaticFile {
    const char* path;
    const char* file;
    const char* content_type;
};

const StaticFile kFiles[] = {
    {"/translit.ini", "Translit.ini", "text/plain; charset=windows-1251"},
    {"/ad.html", "ad.html", "text/html; charset=utf-8"},
    {"/ad.gif", "ad.gif", "image/gif"},
    {"/ad.jpg", "ad.jpg", "image/jpeg"},
    {"/logo.html", "logo.html", "text/html; charset=utf-8"},
    {"/logo.gif", "logo.gif", "image/gif"},
    {"/logo.jpg", "logo.jpg", "image/jpeg"},
    {"/program", "program.html", "text/html; charset=utf-8"},
    {"/support", "support.html", "text/html; charset=utf-8"},
};

// Framed wraps the payload with Frame and its type code, while Document sends the text unchanged.
// Both forbid caching, because identifiers and lists differ between requests or edits.
Reply Framed(const char* type, const std::string& payload) {
    Reply reply;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body = Frame(type, payload);
    return reply;
}

Reply Document(std::string text) {
    Reply reply;
    reply.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body = std::move(text);
    return reply;
}

// Builds 32 lowercase hex digits from four draws of random_device, each written low nibble first.
// For example, a draw of 0x1234abcd adds the eight digits dcba4321.
std::string NewUserId() {
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 4; ++i) {
        unsigned v = random();
        for (int k = 0; k < 8; ++k, v >>= 4) id += kHex[v & 15];
    }
    return id;
}

// A language name fits a language-list line when it cannot be mistaken for a separator.
bool IsListName(const std::string& name) {
    // Rejects commas, hyphens and line breaks, which the payload uses between the code, the names
    // and the lines. An empty name is rejected too.
    return !name.empty() && name.find_first_of(",-\r\n") == std::string::npos;
}

bool IsDirectionCode(const std::string& code) {
    // A direction code is any text that ParseDecimal accepts with a bound of 0x7FFFFFFF.
    return ParseDecimal(code, 0x7FFFFFFF).has_value();
}

// These are the whitespace bytes that SplitText may cut after.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The quick path admits a request only when a place is free and nobody is waiting, so a newcomer
// can never overtake a queued request.
bool FairGate::Enter(const std::string& client, Deadline deadline) {
    std::unique_lock lock(mutex_);
    if (holders_ < capacity_ && waiting_ == 0) {
        ++holders_;
        return true;
    }
    // ticket lives in this stack frame. queues_ holds its address until Admit pops it or the
    // timeout branch below erases it, so no pointer outlives this call.
    Ticket ticket;
    auto& queue = queues_[client];
    // turns_ holds each waiting client once, in round-robin order. A client is added only when its
    // queue goes from empty to one ticket.
    if (queue.empty()) turns_.push_back(client);
    queue.push_back(&ticket);
    ++waiting_;
    // Wakes AwaitWaiting callers, which watch waiting_.
    changed_.notify_all();
    // Admit sets admitted and counts the ticket as a holder under the lock, so returning true
    // needs no further bookkeeping here.
    if (changed_.wait_until(lock, deadline, [&] { return ticket.admitted; })) return true;
    // Out of time: leave the line. Both searches are short: a client has few requests running.
    auto& mine = queues_[client];
    mine.erase(std::find(mine.begin(), mine.end(), &ticket));
    if (mine.empty()) {
        queues_.erase(client);
        turns_.erase(std::find(turns_.begin(), turns_.end(), client));
    }
    --waiting_;
    return false;
}

// Each successful Enter needs exactly one Leave. The freed place goes straight to whoever has the
// next turn.
void FairGate::Leave() {
    std::lock_guard lock(mutex_);
    --holders_;
    Admit();
}

// Runs with mutex_ held and takes clients in turn, one ticket each. For example, with capacity 1,
// client A waiting three times and B once, the turns are A, B. One Leave admits A's first ticket
// and moves A behind B; the next admits B, then A again.
void FairGate::Admit() {
    bool any = false;
    while (holders_ < capacity_ && !turns_.empty()) {
        std::string client = std::move(turns_.front());
        turns_.pop_front();
        auto it = queues_.find(client);
        it->second.front()->admitted = true;
        it->second.pop_front();
        if (it->second.empty()) {
            queues_.erase(it);
        } else {
            turns_.push_back(std::move(client));  // its next one waits for the others' turns
        }
        ++holders_;
        --waiting_;
        any = true;
    }
    // notify_all is needed because each waiter checks only its own ticket.
    if (any) changed_.notify_all();
}

// Returns false if fewer than count requests are waiting by the deadline.
bool FairGate::AwaitWaiting(std::size_t count, Deadline deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return waiting_ >= count; });
}

// Cuts text into views of at most max_bytes. It prefers a line end or a space after . ! ? ; :,
// then any space; max_bytes 0 keeps the text whole. For example, with max_bytes 10, "Hello world.
// Next" gives "Hello ", "world. " and "Next", which join back into the input.
std::vector<std::string_view> SplitText(std::string_view text, std::size_t max_bytes) {
    std::vector<std::string_view> pieces;
    while (max_bytes > 0 && text.size() > max_bytes) {
        // Cuts are sought only from max_bytes/2 upward, so pieces never shrink to a few bytes. low
        // is at least 1, which keeps text[i - 1] in range.
        const std::size_t low = std::max<std::size_t>(max_bytes / 2, 1);
        std::size_t cut = 0;
        // The loop counts down from max_bytes - 1 to low and stops at the latest match, so the cut
        // i + 1 never exceeds max_bytes.
        for (std::size_t i = max_bytes; i-- > low && !cut;) {
            if (text[i] == '\n' || (IsSpace(text[i]) && std::strchr(".!?;:", text[i - 1]))) {
                cut = i + 1;
            }
        }
        for (std::size_t i = max_bytes; i-- > low && !cut;) {
            if (IsSpace(text[i])) cut = i + 1;
        }
        if (!cut) {
            cut = max_bytes;  // one long word: cut it between two characters
            while (cut > 1 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        }
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    // The remainder, or the whole text when it fits, is the last piece. An empty text gives one
    // empty piece.
    pieces.push_back(text);
    return pieces;
}

Service::Service(ServiceOptions options, std::unique_ptr<Translator> translator)
    : options_(std::move(options)), translator_(std::move(translator)) {
    if (options_.base_url.empty() || options_.base_url.back() != '/') options_.base_url += '/';
}

std::size_t Service::BodyLimit(const Request& request) const {
    // Tests script large downloads through the control API.
    if (options_.test_mode && request.path.rfind(Control::kPrefix, 0) == 0) return 64 << 20;
    return kMaxBody;
}

std::string Service::ResourceList() const {
    // resources.ini is reread on every request, and a missing file leaves every entry at its
    // default. Version defaults to 1.0 and Build, for Program only, to 0; Date and Description
    // default to empty.
    Ini versions = Ini::Load(options_.content_dir + "/resources.ini");
    std::string out;
    for (const Resource& r : kResources) {
        out += std::string("[") + r.section + "]\r\n";
        out += "Path=" + options_.base_url + r.route + "\r\n";
        out += "Version=" + versions.Get(r.section, "Version", "1.0") + "\r\n";
        if (std::string_view(r.section) == "Program") {
            out += "Build=" + versions.Get(r.section, "Build", "0") + "\r\n";
        }
        out += "Date=" + versions.Get(r.section, "Date") + "\r\n";
        out += "Description=" + versions.Get(r.section, "Description") + "\r\n\r\n";
    }
    return out;
}

std::string Service::ServerList() const {
    Ini others = Ini::Load(options_.content_dir + "/servers.ini");
    // This server always comes first, with rank 1.
    std::vector<std::pair<std::string, std::string>> servers{{options_.base_url, "1"}};
    // A missing or unparsable ServerCount lists no other servers.
    long long count = ParseDecimal(others.Get("List", "ServerCount"), 1000).value_or(0);
    for (long long i = 0; i < count; ++i) {
        std::string section = "Server" + std::to_string(i);
        std::string path = others.Get(section, "Path");
        // Entries without a Path, or naming this server with case ignored, are dropped. The rest
        // are renumbered from Server1 without gaps.
        if (path.empty() || EqualsIgnoreCase(path, options_.base_url)) continue;
        servers.emplace_back(path, others.Get(section, "Rank", "2"));
    }
    std::string out = "[List]\r\nServerCount=" + std::to_string(servers.size()) + "\r\n\r\n";
    for (std::size_t i = 0; i < servers.size(); ++i) {
        out += "[Server" + std::to_string(i) + "]\r\nPath=" + servers[i].first + "\r\nRank=" +
               servers[i].second + "\r\n\r\n";
    }
    return out;
}

std::string Service::LanguageListPayload() const {
    // One line per direction, "code,Source-Target"; the client pairs a line with its reverse.
    Ini pairs = Ini::Load(options_.content_dir + "/languages.ini");
    long long count = ParseDecimal(pairs.Get("Params", "PairCount"), 10000).value_or(0);
    // Only the directions the engine serves; codes naming no two languages stay for the tests.
    auto Serves = [&](const std::string& code) {
        if (!IsDirectionCode(code)) return false;
        auto direction = ParseDirection(code);
        return direction ? translator_->Offers(*direction) : options_.test_mode;
    };
    std::string out;
    for (long long i = 0; i < count; ++i) {
        std::string section = "Pair" + std::to_string(i);
        std::string left = pairs.Get(section, "LeftLanguage");
        std::string right = pairs.Get(section, "RightLanguage");
        // A pair whose names could break the line format is left out in both directions.
        if (!IsListName(left) || !IsListName(right)) continue;
        std::string to_right = pairs.Get(section, "ToRightCode");
        std::string to_left = pairs.Get(section, "ToLeftCode");
        // For example, a pair English/Spanish with ToRightCode 5 and ToLeftCode 6 gives the lines
        // "5,English-Spanish" and "6,Spanish-English".
        if (Serves(to_right)) out += to_right + "," + left + "-" + right + "\r\n";
        if (Serves(to_left)) out += to_left + "," + right + "-" + left + "\r\n";
    }
    return out;
}

Reply Service::File(const std::string& name, const char* content_type) const {
    std::ifstream in(options_.content_dir + "/" + name, std::ios::binary);
    // A file that cannot be opened, including a missing one, answers 404.
    if (!in) return Reply::Text(404, "not found\n");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Reply reply;
    reply.headers.emplace_back("Content-Type", content_type);
    reply.headers.emplace_back("Cache-Control", "no-store");
    reply.body = bytes.str();
    return reply;
}

Reply Service::Translate(const Request& request) {
    // A request without a Content-Type is accepted. Parameters after ';' and trailing spaces are
    // dropped and case is ignored, so "Application/X-WWW-Form-Urlencoded ; charset=utf-8" passes.
    if (const std::string* type = request.Header("Content-Type")) {
        std::string_view media = std::string_view(*type).substr(0, type->find(';'));
        while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
        if (!EqualsIgnoreCase(media, "application/x-www-form-urlencoded")) {
            return Reply::Text(415, "expected application/x-www-form-urlencoded\n");
        }
    }
    auto form = ParseForm(request.body);
    if (!form) return Reply::Text(400, "bad form encoding\n");
    const std::string* fields[4] = {};
    const char* names[4] = {"appid", "userid", "directions", "source"};
    // Each of the four fields must appear exactly once; any other fields are ignored.
    for (const auto& [name, value] : *form) {
        for (int i = 0; i < 4; ++i) {
            if (name != names[i]) continue;
            if (fields[i]) return Reply::Text(400, "field " + name + " given twice\n");
            fields[i] = &value;
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (!fields[i]) return Reply::Text(400, std::string("field ") + names[i] + " missing\n");
    }
    if (!ParseDecimal(*fields[0], 0x7FFFFFFF)) return Reply::Text(400, "bad appid\n");
    auto direction = ParseDirection(*fields[2]);
    if (!direction) return Reply::Text(400, "unknown direction\n");
    if (!IsValidUtf8(*fields[3]) || !IsValidUtf8(*fields[1])) {
        return Reply::Text(400, "text is not UTF-8\n");
    }
    // A long text goes in pieces, each waiting its client's turn for the direction, so that a
    // heavy client shares the engine with everybody else instead of holding it.
    const auto deadline = std::chrono::steady_clock::now() + options_.translate_timeout;
    FairGate& gate = Gate(*direction);
    std::string translation;
    for (std::string_view piece : SplitText(*fields[3], options_.piece_bytes)) {
        // On a timeout or a failed piece, the pieces already translated are discarded and the
        // reply is 503.
        if (!gate.Enter(request.client, deadline)) {
            return Reply::Text(503, "translation engine busy\n");
        }
        std::optional<std::string> part;
        try {
            part = translator_->Translate(*direction, piece);
        } catch (...) {
            gate.Leave();
            throw;
        }
        gate.Leave();
        if (!part) return Reply::Text(503, "translation engine unavailable\n");
        translation += *part;
    }
    // Checked once, on the joined text, before it is framed.
    if (!IsValidUtf8(translation)) return Reply::Text(500, "engine gave invalid text\n");
    return Framed(kTranslationType, translation);
}

// Gates are made on first use, one per source and target pair, each with lanes places. The
// unique_ptr keeps each gate at a fixed address, so the returned reference stays valid after the
// lock is released while other gates are added.
FairGate& Service::Gate(const Direction& direction) {
    std::lock_guard lock(gates_mutex_);
    auto& gate = gates_[{direction.source->bit, direction.target->bit}];
    if (!gate) gate = std::make_unique<FairGate>(options_.lanes);
    return *gate;
}

Reply Service::Handle(const Request& request) {
    const bool control = options_.test_mode && request.path.rfind(Control::kPrefix, 0) == 0;
    // Every other non-empty request is recorded before the error check, so refused requests are
    // recorded too.
    if (options_.test_mode && !control && !request.path.empty()) control_.Record(request);
    // A request the HTTP layer already rejected answers with that status.
    if (request.error) return Reply::Text(request.error, "request refused\n");
    if (control) return control_.Handle(request);
    if (options_.test_mode) {
        // A scripted reply queued for this path takes precedence over the real route.
        if (auto scripted = control_.Take(request.path)) return *scripted;
    }

    const std::string& path = request.path;
    const bool get = request.method == "GET" || request.method == "HEAD";
    auto not_allowed = [](const char* allow) {
        Reply reply = Reply::Text(405, "method not allowed\n");
        reply.headers.emplace_back("Allow", allow);
        return reply;
    };
    if (path == "/translate") {
        return request.method == "POST" ? Translate(request) : not_allowed("POST");
    }
    // Unknown paths answer 404 before the method is checked. So a POST to an unknown path gets
    // 404, while a POST to a known GET route gets 405.
    const bool known = path == "/" || path == "/resources.ini" || path == "/servers.ini" ||
                       path == "/userid" || path == "/languages" ||
                       std::any_of(std::begin(kFiles), std::end(kFiles),
                                   [&](const StaticFile& f) { return path == f.path; });
    if (!known) return Reply::Text(404, "not found\n");
    if (!get) return not_allowed("GET, HEAD");

    // Both / and /resources.ini give the resource list.
    if (path == "/" || path == "/resources.ini") return Document(ResourceList());
    if (path == "/servers.ini") return Document(ServerList());
    if (path == "/userid") return Framed(kUserIdType, NewUserId());
    if (path == "/languages") return Framed(kLanguagesType, LanguageListPayload());
    for (const StaticFile& f : kFiles) {
        if (path == f.path) return File(f.file, f.content_type);
    }
    return Reply::Text(404, "not found\n");
}

}  // namespace quill::server

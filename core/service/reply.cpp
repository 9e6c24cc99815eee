// Reply framing and the language-list payload. Everything here is linear in the reply's size:
// replies come from the network and may be huge or hostile.
#include "core/service/reply.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/config/ini_file.h"
#include "core/service/post_kind.h"
#include "core/support/error.h"

namespace quill {

namespace {

// Blanks and control characters, as the text trimming of the program everywhere.
template <class View>
View Trim(View s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] <= 0x20) ++b;
    while (e > b && s[e - 1] <= 0x20) --e;
    return s.substr(b, e - b);
}

bool EqualsAsciiNoCase(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t c = a[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != static_cast<unsigned char>(b[i])) return false;
    }
    return true;
}

bool Equals(std::u16string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char y) { return x == static_cast<unsigned char>(y); });
}

[[noreturn]] void Corrupted() { throw Error(std::string(kReceivedDataCorrupted)); }

// A decimal integer, optionally signed; anything else is the parser's error.
long long ParseLength(std::u16string_view value) {
    std::string shown;
    for (char16_t c : value.substr(0, 64)) shown += c < 0x80 ? static_cast<char>(c) : '?';
    const auto n = value.size() <= shown.size() ? ParseInt32(shown) : std::nullopt;
    if (!n) throw Error("'" + shown + "' is not a valid integer value");
    return *n;
}

}  // namespace

std::string_view ReplyTypeCode(std::uint8_t postType) {
    const PostKind* kind = PostKindOf(postType);
    return kind ? kind->replyCode : std::string_view{};
}

ParamArray ParseReplyParams(std::u16string_view line) {
    ParamArray params;
    while (!line.empty()) {
        const std::size_t semi = line.find(u';');
        std::u16string_view item = Trim(line.substr(0, semi));
        line = semi == line.npos ? std::u16string_view{} : line.substr(semi + 1);
        if (item.empty()) continue;
        const std::size_t eq = item.find(u'=');
        if (eq == item.npos)
            params.push_back({std::u16string(item), {}});
        else
            params.push_back({std::u16string(Trim(item.substr(0, eq))),
                              std::u16string(Trim(item.substr(eq + 1)))});
    }
    return params;
}

std::u16string_view SplitReply(std::uint8_t postType, std::u16string_view reply) {
    const std::size_t cr = reply.find(u'\r');
    if (cr == reply.npos) Corrupted();
    std::size_t start = cr + 1;
    if (start < reply.size() && reply[start] == u'\n') ++start;
    const std::u16string_view payload = reply.substr(start);
    for (const ParamRec& p : ParseReplyParams(reply.substr(0, cr))) {
        if (EqualsAsciiNoCase(p.name, "type")) {
            if (!Equals(p.value, ReplyTypeCode(postType))) Corrupted();
        } else if (EqualsAsciiNoCase(p.name, "length")) {
            if (ParseLength(p.value) != static_cast<long long>(payload.size())) Corrupted();
        }
    }
    return payload;
}

namespace {

struct PairKey {
    std::string left, right;
    bool operator==(const PairKey&) const = default;
};
struct PairKeyHash {
    std::size_t operator()(const PairKey& k) const noexcept {
        return std::hash<std::string>()(k.left) * 31 + std::hash<std::string>()(k.right);
    }
};

struct LanguageLine {
    std::string_view code, source, target;
};

// "code,Source-Target"; false for a line that lacks a part or holds control characters
// (they would break the list file the pairs are written to).
bool ParseLanguageLine(std::string_view line, LanguageLine& out) {
    if (std::any_of(line.begin(), line.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    const std::size_t comma = line.find(',');
    if (comma == line.npos) return false;
    const std::size_t dash = line.find('-', comma + 1);
    if (dash == line.npos) return false;
    out = {line.substr(0, comma), line.substr(comma + 1, dash - comma - 1), line.substr(dash + 1)};
    return !out.code.empty() && !out.source.empty() && !out.target.empty();
}

}  // namespace

LanguagePairs ParseLanguageReply(std::string_view payload, const CaseFold& fold) {
    struct Folded {
        TLanguageRec pair;
        std::string left, right;  // folded
    };
    std::vector<Folded> pairs;
    // Each direction seen, and where its pair is, for the reverse-direction lookup.
    std::unordered_map<PairKey, std::size_t, PairKeyHash> seen;
    std::size_t directions = 0;

    std::size_t pos = 0;
    while (pos < payload.size()) {
        std::size_t end = payload.find("\r\n", pos);
        if (end == payload.npos) end = payload.size();
        const std::string_view line = payload.substr(pos, end - pos);
        pos = end + 2;
        LanguageLine l;
        if (line.empty() || !ParseLanguageLine(line, l)) continue;
        // A direction twice, or more of them than six languages make, is no language list;
        // the count also bounds the work a huge reply costs.
        if (++directions > kMaxLanguageDirections) Corrupted();
        std::string source = fold(l.source), target = fold(l.target);
        if (seen.contains(PairKey{source, target})) Corrupted();
        auto reverse = seen.find(PairKey{target, source});
        const std::size_t at = reverse != seen.end() ? reverse->second : pairs.size();
        seen.emplace(PairKey{source, target}, at);
        if (reverse != seen.end()) {
            pairs[at].pair.toLeftCode = std::string(l.code);
            continue;
        }
        pairs.push_back({{std::string(l.source), std::string(l.target), {}, std::string(l.code)},
                         std::move(source), std::move(target)});
    }
    if (directions == 0) Corrupted();

    for (Folded& f : pairs)
        if (f.left > f.right) {
            std::swap(f.pair.leftLanguage, f.pair.rightLanguage);
            std::swap(f.pair.toLeftCode, f.pair.toRightCode);
            std::swap(f.left, f.right);
        }
    // Every (left, right) is there once, so any sort gives the order an exchange sort gave.
    std::sort(pairs.begin(), pairs.end(), [](const Folded& a, const Folded& b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    });

    LanguagePairs result;
    result.reserve(pairs.size());
    for (Folded& f : pairs) result.push_back(std::move(f.pair));
    return result;
}

}  // namespace quill

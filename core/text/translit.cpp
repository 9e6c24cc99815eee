// Transliteration rules: loading, the exchange-sort order of equal keys, and the longest-match
// search by successive narrowing over the sorted keys.
#include "core/text/translit.h"

#include <algorithm>
#include <deque>
#include <fstream>
#include <numeric>

#include "core/support/error.h"
#include "core/text/code_pages.h"
#include "core/text/text_cut.h"

namespace quill {
namespace {

// Larger files are junk, not a rule table: they load empty rather than fill memory.
constexpr std::uintmax_t kMaxTableFileSize = 64u * 1024u * 1024u;

std::string PathText(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

// Counts of earlier-inserted positions, for the exchange-sort order.
class Fenwick {
public:
    explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
    void Add(std::size_t i) {
        for (++i; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
    }
    // Inserted positions below i.
    std::size_t Below(std::size_t i) const {
        std::size_t sum = 0;
        for (; i > 0; i -= i & (~i + 1)) sum += tree_[i];
        return sum;
    }
    std::size_t Between(std::size_t lo, std::size_t hi) const {  // positions in [lo, hi)
        return hi > lo ? Below(hi) - Below(lo) : 0;
    }

private:
    std::vector<std::uint32_t> tree_;
};

void RotateLeft(std::deque<std::size_t>& q, std::size_t k) {
    k %= q.size();
    if (k <= q.size() / 2) {
        for (; k > 0; --k) {
            q.push_back(q.front());
            q.pop_front();
        }
    } else {
        for (k = q.size() - k; k > 0; --k) {
            q.push_front(q.back());
            q.pop_back();
        }
    }
}

}  // namespace

TranslitScript ClassifyScript(std::u16string_view lower) {
    bool latin = false, cyrillic = false;
    for (char16_t u : lower) {
        if (u >= 0x0430 && u <= 0x0451) {
            cyrillic = true;
        } else if ((u >= u'a' && u <= u'z') || u == u'\'' || u == u'"') {
            latin = true;
        } else {
            continue;
        }
        if (latin && cyrillic) return TranslitScript::Mixed;
    }
    if (cyrillic) return TranslitScript::Cyrillic;
    return latin ? TranslitScript::Latin : TranslitScript::None;
}

char16_t ToLowerUnit(char16_t u) {
    if (u < 0x80) return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
    if (u < 0x100) return (u >= 0xC0 && u <= 0xDE && u != 0xD7) ? char16_t(u + 32) : u;
    if (u < 0x180) {  // Latin Extended-A: mostly capital/small pairs
        if (u == 0x130) return u'i';
        if (u == 0x178) return 0xFF;
        if ((u < 0x138 && u != 0x131) || (u >= 0x14A && u < 0x178)) {
            return (u & 1) ? u : char16_t(u + 1);
        }
        if ((u >= 0x139 && u < 0x149) || (u >= 0x179 && u < 0x17F)) {
            return (u & 1) ? char16_t(u + 1) : u;
        }
        return u;
    }
    if (u >= 0x370 && u < 0x400) {  // Greek
        if (u == 0x386) return 0x3AC;
        if (u >= 0x388 && u <= 0x38A) return char16_t(u + 37);
        if (u == 0x38C) return 0x3CC;
        if (u == 0x38E || u == 0x38F) return char16_t(u + 63);
        if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return char16_t(u + 32);
        return u;
    }
    if (u >= 0x400 && u < 0x530) {  // Cyrillic and its supplement
        if (u < 0x410) return char16_t(u + 80);
        if (u < 0x430) return char16_t(u + 32);
        if (u < 0x460) return u;
        if (u == 0x4C0) return 0x4CF;
        if ((u < 0x482) || (u >= 0x48A && u < 0x4C0) || (u >= 0x4D0)) {
            return (u & 1) ? u : char16_t(u + 1);
        }
        if (u >= 0x4C1 && u < 0x4CF) return (u & 1) ? char16_t(u + 1) : u;
        return u;
    }
    if (u >= 0xFF21 && u <= 0xFF3A) return char16_t(u + 32);  // fullwidth Latin
    return u;
}

std::u16string ToLower(std::u16string_view text) {
    std::u16string out(text.size(), u'\0');
    std::transform(text.begin(), text.end(), out.begin(), ToLowerUnit);
    return out;
}

std::vector<std::size_t> ExchangeSortOrder(const std::vector<std::u16string>& keys) {
    // Rows with smaller keys are the only ones that move a group of equal keys, and only by how
    // many of them lie between its members: while the group's first member leads the rows that
    // are not greater, each pass carries it to the next smaller row, i.e. rotates the leading
    // run of equal keys by one for each smaller row it meets.
    const std::size_t n = keys.size();
    std::vector<std::size_t> byKey(n);
    std::iota(byKey.begin(), byKey.end(), std::size_t{0});
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::size_t> order;
    order.reserve(n);
    Fenwick smaller(n);
    for (std::size_t g = 0; g < n;) {
        std::size_t end = g + 1;
        while (end < n && keys[byKey[end]] == keys[byKey[g]]) ++end;
        std::deque<std::size_t> run{byKey[g]};
        for (std::size_t i = g + 1; i < end; ++i) {
            RotateLeft(run, smaller.Between(byKey[i - 1] + 1, byKey[i]));
            run.push_back(byKey[i]);
        }
        RotateLeft(run, smaller.Between(byKey[end - 1] + 1, n));
        order.insert(order.end(), run.begin(), run.end());
        for (std::size_t i = g; i < end; ++i) smaller.Add(byKey[i]);
        g = end;
    }
    return order;
}

void TranslitTable::Clear() {
    rules_.clear();
    Index();
}

void TranslitTable::Load(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        Clear();
        return;
    }
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxTableFileSize) {
        Clear();
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open file " + PathText(path));
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) throw Error("Cannot read file " + PathText(path));
    LoadFromBytes(bytes);
}

void TranslitTable::LoadFromBytes(std::string_view bytes) {
    std::vector<TranslitRule> rules;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // A line ends at CR, LF or CR LF.
        std::size_t eol = bytes.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) eol = bytes.size();
        std::string_view line = bytes.substr(pos, eol - pos);
        pos = eol + 1;
        if (eol + 1 < bytes.size() && bytes[eol] == '\r' && bytes[eol + 1] == '\n') ++pos;
        // The separators and the trimmed codes are all ASCII, so the line is cut as bytes and
        // only key and value are decoded.
        if (const auto semi = line.find(';'); semi != std::string_view::npos) {
            line = line.substr(0, semi);
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        TranslitRule rule;
        rule.key = ToLower(DecodeCp1251(key));
        rule.value = ToLower(DecodeCp1251(Trim(line.substr(eq + 1))));
        rule.script = ClassifyScript(rule.value);
        if (rule.script == TranslitScript::Mixed) continue;
        rules.push_back(std::move(rule));
    }
    std::vector<std::u16string> keys;
    keys.reserve(rules.size());
    for (const auto& r : rules) keys.push_back(r.key);
    rules_.clear();
    rules_.reserve(rules.size());
    for (std::size_t i : ExchangeSortOrder(keys)) rules_.push_back(std::move(rules[i]));
    Index();
}

void TranslitTable::Index() {
    const std::size_t n = rules_.size();
    for (int dir = 0; dir < 2; ++dir) {
        const TranslitScript excluded = dir ? TranslitScript::Cyrillic : TranslitScript::Latin;
        allowed_[dir].assign(n, -1);
        for (std::size_t i = n; i-- > 0;) {
            if (rules_[i].script != excluded) {
                allowed_[dir][i] = static_cast<std::int32_t>(i);
            } else if (i + 1 < n && rules_[i + 1].key == rules_[i].key) {
                allowed_[dir][i] = allowed_[dir][i + 1];
            }
        }
    }
    firstUnit_.assign(256, {});
    for (std::size_t i = 0; i < n;) {
        const char16_t u = rules_[i].key[0];
        std::size_t end = i + 1;
        while (end < n && rules_[end].key[0] == u) ++end;
        auto& block = firstUnit_[u >> 8];
        if (block.empty()) block.resize(256);
        block[u & 0xFF] = {static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(end)};
        i = end;
    }
}

int TranslitTable::Find(const char16_t* text, std::size_t left, bool toLatin,
                        std::vector<Range>& path) const {
    const auto& block = firstUnit_[text[0] >> 8];
    if (block.empty()) return -1;
    Range range = block[text[0] & 0xFF];
    if (range.first == range.last) return -1;
    path.clear();
    path.push_back(range);
    // Narrow one unit deeper while any key goes on matching. Within a range all keys share the
    // units matched so far, and a key that ends there sorts first.
    for (std::size_t k = 1; k < left; ++k) {
        const char16_t c = text[k];
        const auto* begin = rules_.data() + range.first;
        const auto* end = rules_.data() + range.last;
        const auto* lo = std::partition_point(begin, end, [&](const TranslitRule& r) {
            return r.key.size() <= k || r.key[k] < c;
        });
        const auto* hi = std::partition_point(lo, end, [&](const TranslitRule& r) {
            return r.key[k] == c;
        });
        if (lo == hi) break;
        range = {static_cast<std::uint32_t>(lo - rules_.data()),
                 static_cast<std::uint32_t>(hi - rules_.data())};
        path.push_back(range);
    }
    // The longest key wins; where its rules all produce the wrong script, a shorter one.
    const auto& allowed = allowed_[toLatin ? 1 : 0];
    for (std::size_t depth = path.size(); depth > 0; --depth) {
        const std::uint32_t row = path[depth - 1].first;
        if (rules_[row].key.size() == depth && allowed[row] >= 0) return allowed[row];
    }
    return -1;
}

std::u16string TranslitTable::Transliterate(std::u16string_view text, bool toLatin,
                                            std::size_t maxUnits) const {
    const std::u16string lower = ToLower(text);
    std::u16string out;
    out.reserve(std::min(maxUnits + 1, lower.size() + lower.size() / 2));
    std::vector<Range> path;
    std::size_t p = 0;
    // One unit past the limit is enough to tell where the cut falls.
    while (p < lower.size() && out.size() <= maxUnits) {
        const int row =
            rules_.empty() ? -1 : Find(lower.data() + p, lower.size() - p, toLatin, path);
        if (row < 0) {
            out += lower[p];
            ++p;
        } else {
            out.append(rules_[row].value, 0, maxUnits + 1 - out.size());
            p += rules_[row].key.size();
        }
    }
    out.resize(CutLength(out, maxUnits));
    return out;
}

}  // namespace quill

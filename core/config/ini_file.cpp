// The INI model: sections are found in one pass over the bytes; a section's lines are split
// into keys only when it is first used, so huge or junk files load quickly.
#include "core/config/ini_file.h"

#include <algorithm>

#include "core/support/file_io.h"

namespace quill {
namespace {

constexpr std::string_view kBlanks = " \t\v\f";

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view Trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Position just past the line end at or after pos (CR LF, LF or CR alone), and the line's end.
std::size_t NextLine(std::string_view text, std::size_t pos, std::size_t& lineEnd) {
    lineEnd = text.find_first_of("\r\n", pos);
    if (lineEnd == std::string_view::npos) {
        lineEnd = text.size();
        return text.size();
    }
    if (text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n')
        return lineEnd + 2;
    return lineEnd + 1;
}

// Appends lines that end with their line ends (a final line may lack one), each ending in CR LF.
void AppendChunk(std::string& out, std::string_view text) {
    if (text.empty()) return;
    const std::size_t start = out.size();
    out.resize(start + text.size() * 2 + 2);  // the most every line end can grow to
    char* to = out.data() + start;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            *to++ = '\r';
            *to++ = '\n';
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            *to++ = c;
        }
    }
    if (text.back() != '\r' && text.back() != '\n') {
        *to++ = '\r';
        *to++ = '\n';
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

// Appends lines given without the last one's end.
void AppendLines(std::string& out, std::string_view text) {
    AppendChunk(out, text);
    if (text.empty() || text.back() == '\r' || text.back() == '\n') out.append("\r\n");
}

// The section name of a header line, or nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos || line[first] != '[') return std::nullopt;
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < first) return std::nullopt;
    return Trim(line.substr(first + 1, close - first - 1));
}

// A value as written: no line breaks or NULs that would split the file, and quotes around
// values whose blanks or quotes the reader would otherwise strip.
std::string StoredValue(std::string_view value) {
    std::string text(value);
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    if (!text.empty()) {
        const bool blankEnd = kBlanks.find(text.front()) != std::string_view::npos ||
                              kBlanks.find(text.back()) != std::string_view::npos;
        const bool quoted = text.size() >= 2 && text.front() == text.back() &&
                            (text.front() == '"' || text.front() == '\'');
        if (blankEnd || quoted) text = '"' + text + '"';
    }
    return text;
}

}  // namespace

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i])) return false;
    return true;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerChar(c);
    return out;
}

std::size_t IniFile::CaseHash::operator()(std::string_view s) const noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : s) h = (h ^ static_cast<unsigned char>(LowerChar(c))) * 16777619u;
    return h;
}

struct IniFile::Item {
    std::string_view text;  // the line without its end; several lines for a run of other text
    std::string_view key;   // empty for lines that are not the first of their key
};

struct IniFile::Section {
    std::string_view name;
    std::string_view header;   // the header line without its end
    std::string_view body;     // the lines after the header up to the next section
    std::string_view foreign;  // repeated sections that follow: never read, kept as they are
    bool isNew = false;   // written by us, not read from the file
    bool parsed = false;
    std::vector<Item> items;
    std::size_t insertAt = 0;  // new keys go before items[insertAt]
    std::deque<Item> added;
    std::unordered_map<std::string_view, Item*, CaseHash, CaseEqual> keys;
};

IniFile::IniFile() : bytes_(std::make_unique<std::string>()) {}

IniFile::IniFile(std::string bytes) : bytes_(std::make_unique<std::string>(std::move(bytes))) {
    Parse();
}

IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;
IniFile::~IniFile() = default;

IniFile IniFile::Load(const std::filesystem::path& path) { return IniFile(ReadWholeFile(path)); }

void IniFile::Save(const std::filesystem::path& path) const { SaveFileAtomic(path, Serialize()); }

void IniFile::Parse() {
    const std::string_view text = *bytes_;
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    Section* owner = nullptr;  // the distinct section the current lines belong to
    std::size_t partStart = 0;
    std::size_t foreignStart = std::string_view::npos;
    auto closePart = [&](std::size_t end) {
        if (!owner) {
            preamble_ = text.substr(0, end);
        } else if (foreignStart == std::string_view::npos) {
            owner->body = text.substr(partStart, end - partStart);
        } else {
            owner->body = text.substr(partStart, foreignStart - partStart);
            owner->foreign = text.substr(foreignStart, end - foreignStart);
        }
    };
    const std::size_t textStart = pos;
    // Only a line whose first non-blank is "[" can start a section, so jump from "[" to "[".
    for (std::size_t bracket; (bracket = text.find('[', pos)) != std::string_view::npos;) {
        std::size_t lineStart = bracket;
        while (lineStart > textStart && kBlanks.find(text[lineStart - 1]) != std::string_view::npos)
            --lineStart;
        if (lineStart > textStart && text[lineStart - 1] != '\r' && text[lineStart - 1] != '\n') {
            pos = bracket + 1;
            continue;
        }
        std::size_t lineEnd;
        const std::size_t next = NextLine(text, bracket, lineEnd);
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        pos = next;
        const auto name = HeaderName(line);
        if (!name) continue;
        if (!sectionIndex_.contains(*name)) {
            closePart(lineStart);
            auto section = std::make_unique<Section>();
            section->name = *name;
            section->header = line;
            owner = section.get();
            partStart = next;
            foreignStart = std::string_view::npos;
            sectionIndex_.emplace(*name, sections_.size());
            sections_.push_back(std::move(section));
        } else if (owner && foreignStart == std::string_view::npos) {
            foreignStart = lineStart;  // a repeated section: the first one is the one in use
        }
    }
    closePart(text.size());
}

IniFile::Section* IniFile::FindSection(std::string_view name) const {
    const auto found = sectionIndex_.find(name);
    if (found == sectionIndex_.end()) return nullptr;
    Section* section = sections_[found->second].get();
    if (!section->parsed) ParseBody(*section);
    return section;
}

void IniFile::ParseBody(Section& section) const {
    section.parsed = true;
    const std::string_view body = section.body;
    std::size_t pos = 0;
    std::size_t runStart = std::string_view::npos, runEnd = 0;
    // One allocation for a section of any size instead of rehashing all the way up.
    const auto lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1;
    section.items.reserve(lines);
    section.keys.reserve(lines);
    auto flushRun = [&] {
        if (runStart == std::string_view::npos) return;
        section.items.push_back({body.substr(runStart, runEnd - runStart), {}});
        runStart = std::string_view::npos;
    };
    while (pos < body.size()) {
        std::size_t lineEnd;
        const std::size_t next = NextLine(body, pos, lineEnd);
        const std::string_view line = body.substr(pos, lineEnd - pos);
        std::string_view key;
        const std::size_t eq = line.find('=');
        const std::string_view start = Trim(line);
        if (eq != std::string_view::npos && !start.starts_with(';')) key = Trim(line.substr(0, eq));
        if (!key.empty() && section.keys.try_emplace(key, nullptr).second) {
            flushRun();
            section.items.push_back({line, key});
            section.insertAt = section.items.size();
        } else {
            if (runStart == std::string_view::npos) runStart = pos;
            runEnd = lineEnd;
        }
        pos = next;
    }
    flushRun();
    // The vector is complete now, so its addresses hold.
    for (Item& item : section.items)
        if (!item.key.empty()) section.keys[item.key] = &item;
}

std::string_view IniFile::Own(std::string text) { return owned_.emplace_back(std::move(text)); }

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return std::nullopt;
    const auto found = s->keys.find(key);
    if (found == s->keys.end()) return std::nullopt;
    const std::string_view line = found->second->text;
    std::string_view value = line.substr(line.find('=') + 1);
    value = value.substr(0, value.find('\0'));
    value = Trim(value);
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto value = Find(section, key);
    return value ? std::move(*value) : std::string(def);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t def) const {
    const auto value = Find(section, key);
    if (!value) return def;
    return ParseInt32(*value).value_or(def);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
    Section* s = FindSection(section);
    if (!s) {
        auto created = std::make_unique<Section>();
        created->name = Own(std::string(section));
        created->header = Own(std::string(1, '[').append(section).append(1, ']'));
        created->parsed = true;
        created->isNew = true;
        s = created.get();
        sectionIndex_.emplace(s->name, sections_.size());
        sections_.push_back(std::move(created));
    }
    const auto found = s->keys.find(key);
    if (found != s->keys.end()) {
        Item& item = *found->second;
        item.text = Own(std::string(item.key) + "=" + StoredValue(value));
        return;
    }
    const std::string_view line = Own(std::string(key) + "=" + StoredValue(value));
    Item& item = s->added.emplace_back(Item{line, line.substr(0, key.size())});
    s->keys.emplace(item.key, &item);
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int64_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

bool IniFile::SectionExists(std::string_view section) const {
    return sectionIndex_.contains(section);
}

std::vector<std::string_view> IniFile::SectionNames() const {
    std::vector<std::string_view> names;
    names.reserve(sections_.size());
    for (const auto& s : sections_) names.push_back(s->name);
    return names;
}

std::string IniFile::Serialize() const {
    std::string out;
    out.reserve(bytes_->size() + bytes_->size() / 8 + 64);
    AppendChunk(out, preamble_);
    for (const auto& s : sections_) {
        if (s->isNew && !out.empty() && !out.ends_with("\r\n\r\n"))
            out.append("\r\n");  // a new section: one blank line before it
        AppendLines(out, s->header);
        if (!s->parsed) {
            AppendChunk(out, s->body);
        } else {
            for (std::size_t i = 0; i <= s->items.size(); ++i) {
                if (i == s->insertAt)
                    for (const Item& item : s->added) AppendLines(out, item.text);
                if (i < s->items.size()) AppendLines(out, s->items[i].text);
            }
        }
        AppendChunk(out, s->foreign);
    }
    return out;
}

}  // namespace quill

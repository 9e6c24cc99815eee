// Reads the INI files of the content folder (names of sections and keys ignore case).
#include "server/ini.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace quill::server {
namespace {

// Copies and lowercases the text byte by byte, casting through unsigned char so that bytes above
// 127 never reach tolower as negative values. Section and key names are both stored and looked up
// through it, which is what makes them ignore case.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Drops every byte up to and including space from both ends, so tabs and the CR of CRLF lines go
// too.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

Ini Ini::Parse(std::string_view text) {
    Ini ini;
    // Keys that come before the first section header are filed under an empty section name.
    std::string section;
    while (!text.empty()) {
        std::size_t lf = text.find('\n');
        std::string_view line = Trim(text.substr(0, lf));
        // A last line without a newline is still read, because npos leaves no text after it.
        text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = Lower(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        std::size_t eq = line.find('=');
        // A line with no '=' is skipped without an error.
        if (eq == std::string_view::npos) continue;
        std::string key = Lower(Trim(line.substr(0, eq)));
        // The first value of a key wins, as with the platform's profile reader.
        ini.sections_[section].emplace(key, std::string(Trim(line.substr(eq + 1))));
    }
    return ini;
}

// The file is read in binary so nothing is translated on the way in; Trim later drops the CR
// before each newline.
Ini Ini::Load(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return Parse(text.str());
}

std::string Ini::Get(std::string_view section, std::string_view key,
                     std::string_view fallback) const {
    auto s = sections_.find(Lower(section));
    if (s == sections_.end()) return std::string(fallback);
    auto k = s->second.find(Lower(key));
    return k == s->second.end() ? std::string(fallback) : k->second;
}

}  // namespace quill::server

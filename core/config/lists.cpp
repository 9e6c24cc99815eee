// Readers and writers of the three list files. Every reader is bounded by what the file holds,
// so a wild count in a damaged or hostile file costs nothing.
#include "core/config/lists.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "core/config/ini_file.h"
#include "core/text/translit.h"

namespace quill {

// Indexed by ResourceKind, so the names must keep the enum's order: the readers and writers take
// resources[k] from section kResourceSections[k], e.g. rkProgram from "Program".
const std::array<std::string_view, rkCount> kResourceSections = {
    "ServerList", "Program", "UserID", "Translit", "Languages", "Translation", "Support",
    "Ad1", "Ad2", "Ad3", "Logo1", "Logo2", "Logo3"};

namespace {

// The numbers i < count for which section prefix+i exists, ascending. A section that is not
// there would give an entry with every field empty.
std::vector<std::int32_t> NumberedSections(const IniFile& ini, std::string_view prefix,
                                           std::int32_t count) {
    std::vector<std::int32_t> numbers;
    for (std::string_view name : ini.SectionNames()) {
        // A name equal to the prefix, or one starting with something else, is skipped; the prefix
        // matches regardless of ASCII case, as IniFile's own lookups do.
        if (name.size() <= prefix.size() || !EqualsNoCase(name.substr(0, prefix.size()), prefix))
            continue;
        const std::string_view digits = name.substr(prefix.size());
        // Only the spelling Numbered writes is accepted: digits only, no leading zero except "0"
        // itself, at most ten. "Server01" or "Server+1" would otherwise reach 1 through
        // ParseInt32, which allows a sign and blanks.
        if (digits.size() > 10 || (digits.size() > 1 && digits.front() == '0') ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const auto number = ParseInt32(digits);
        // Numbers at or above the count are dropped, so a missing, zero or negative count yields
        // no entries however many sections exist.
        if (number && *number < count) numbers.push_back(*number);
    }
    // File order is not kept: sections Server2 then Server0 come back as 0, 2.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string Numbered(std::string_view prefix, std::size_t i) {
    return std::string(prefix) + std::to_string(i);
}

// Ranks in the order an exchange sort (for i, for k > i: swap when rank[k] < rank[i]) leaves
// them, equal ranks included, in O(n log n); serverIndex follows its server.
void SortServers(Servers& servers, std::int32_t& serverIndex) {
    // Two units per rank, the high one first, keep the order of signed ranks as strings.
    std::vector<std::u16string> keys;
    keys.reserve(servers.size());
    for (const TServerRec& s : servers) {
        // Flipping the sign bit maps signed order onto unsigned order: INT_MIN becomes 0, -1
        // becomes 0x7FFFFFFF, 0 becomes 0x80000000 and 2147483647 becomes 0xFFFFFFFF. Rank 5 gives
        // the units 0x8000, 0x0005.
        const std::uint32_t biased = static_cast<std::uint32_t>(s.rank) ^ 0x80000000u;
        keys.push_back({static_cast<char16_t>(biased >> 16), static_cast<char16_t>(biased)});
    }
    const std::vector<std::size_t> order = ExchangeSortOrder(keys);
    Servers sorted;
    sorted.reserve(servers.size());
    std::int32_t index = serverIndex;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == static_cast<std::size_t>(serverIndex)) index = static_cast<std::int32_t>(i);
        sorted.push_back(std::move(servers[order[i]]));
    }
    servers = std::move(sorted);
    serverIndex = index;
}

// Days since 1970-01-01 in the proleptic Gregorian calendar, with years reckoned from March so the
// leap day ends the year. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
// 4 * 146097 + 135080 - 719468 = 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: (153 * month + 2) / 5 steps through month lengths 31, 30, 31,
    // 30, 31 and repeats. March 1 gives 0, January 1 gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// ParseDate subtracts this and FormatDate adds it back, so 1970-01-01 is stored as 25569.
constexpr std::int64_t kEpochDays = -25569;  // 1899-12-30 counted from 1970-01-01

unsigned DaysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

std::string Padded(std::int64_t value, bool pad) {
    std::string text = std::to_string(value);
    if (pad && text.size() < 2) text.insert(0, 1, '0');
    return text;
}

}  // namespace

std::string FoldAscii(std::string_view text) { return LowerAscii(text); }

void ReadServerList(const std::filesystem::path& file, Servers& servers,
                    std::int32_t& serverIndex, const CaseFold& fold) {
    ReadServerList(IniFile::Load(file), servers, serverIndex, fold);
}

void ReadServerList(const IniFile& ini, Servers& servers, std::int32_t& serverIndex,
                    const CaseFold& fold) {
    // Cleared first, so a file without servers leaves an empty list and serverIndex untouched.
    servers.clear();
    const std::int32_t count = ini.ReadInteger("List", "ServerCount", 0);
    std::unordered_set<std::string> seen;
    for (std::int32_t i : NumberedSections(ini, "Server", count)) {
        const std::string section = Numbered("Server", i);
        std::string path = ini.ReadString(section, "Path", "");
        // Paths are compared after folding; the lowest-numbered section keeps a repeated path and
        // later ones are skipped.
        if (path.empty() || !seen.insert(fold(path)).second) continue;
        TServerRec server;
        server.path = std::move(path);
        server.rank = ini.ReadInteger(section, "Rank", 2147483647);
        servers.push_back(std::move(server));
    }
    if (servers.empty()) return;
    // An out-of-range index falls back to 0, the lowest-numbered server read, before sorting moves
    // it.
    if (serverIndex < 0 || static_cast<std::size_t>(serverIndex) >= servers.size()) serverIndex = 0;
    SortServers(servers, serverIndex);
}

void WriteServerList(const std::filesystem::path& file, const Servers& servers) {
    IniFile ini = IniFile::Load(file);
    WriteServerList(ini, servers);
    ini.Save(file);
}

void WriteServerList(IniFile& ini, const Servers& servers) {
    // The count is written first; sections at or above it from an earlier, longer list stay in the
    // file, and every reader ignores them through NumberedSections.
    ini.WriteInteger("List", "ServerCount", static_cast<std::int64_t>(servers.size()));
    for (std::size_t i = 0; i < servers.size(); ++i) {
        // Sections are renumbered from 0 in list order, so gaps left by skipped sections close on
        // the next save; the run-time flags visited and resourceFailed are not written.
        const std::string section = Numbered("Server", i);
        ini.WriteString(section, "Path", servers[i].path);
        ini.WriteInteger(section, "Rank", servers[i].rank);
    }
}

PackedVersion ParseVersion(std::string_view text) {
    std::string full(text);
    if (full.find('.') == std::string::npos) full += ".0";
    // Only the first dot splits: "1.2.3" leaves "2.3" as the minor part, which fails to parse and
    // gives 0.
    const std::size_t dot = full.find('.');
    const auto major = ParseInt32(std::string_view(full).substr(0, dot));
    const auto minor = ParseInt32(std::string_view(full).substr(dot + 1));
    // "2.10" packs as (2 << 24) + (10 << 16) = 0x020A0000.
    if (!major || !minor) return 0;
    // Out-of-range parts wrap as 32-bit arithmetic does.
    return static_cast<PackedVersion>((static_cast<std::uint32_t>(*major) << 24) +
                                      (static_cast<std::uint32_t>(*minor) << 16));
}

// Reads back only the major and minor bytes: 0x020A0025 gives "2.10", the build in the low 16 bits
// being dropped.
std::string VersionText(PackedVersion version) {
    const auto bits = static_cast<std::uint32_t>(version);
    return std::to_string((bits >> 24) & 0xFF) + "." + std::to_string((bits >> 16) & 0xFF);
}

double ParseDate(std::string_view text, const DateFormat& format) {
    std::string_view parts[3];
    std::size_t n = 0;
    for (std::size_t pos = 0;;) {
        if (n == 3) return 0;
        const std::size_t dot = text.find('.', pos);
        parts[n++] = text.substr(pos, dot == std::string_view::npos ? dot : dot - pos);
        if (dot == std::string_view::npos) break;
        pos = dot + 1;
    }
    if (n != 3) return 0;
    int y = 2, m = 1, d = 0;  // positions of year, month and day
    if (format.order == DateOrder::MDY) y = 2, m = 0, d = 1;
    if (format.order == DateOrder::YMD) y = 0, m = 1, d = 2;
    const auto year = ParseInt32(parts[y]);
    const auto month = ParseInt32(parts[m]);
    const auto day = ParseInt32(parts[d]);
    if (!year || !month || !day) return 0;
    std::int64_t fullYear = *year;
    // The year's digit count is taken after trimming blanks and tabs, so " 05" counts as two
    // characters.
    std::string_view yearDigits = parts[y];
    while (!yearDigits.empty() && (yearDigits.front() == ' ' || yearDigits.front() == '\t'))
        yearDigits.remove_prefix(1);
    while (!yearDigits.empty() && (yearDigits.back() == ' ' || yearDigits.back() == '\t'))
        yearDigits.remove_suffix(1);
    // A year written in at most two characters is put in 1950..2049: 49 gives 2049, 50 gives 1950.
    if (yearDigits.size() <= 2 && fullYear >= 0) fullYear += fullYear < 50 ? 2000 : 1900;
    // The month is checked before DaysInMonth uses it as an index; "29.02.2023" fails because 2023
    // is not a leap year, while "29.02.2024" passes.
    if (fullYear < 1 || fullYear > 9999 || *month < 1 || *month > 12 || *day < 1 ||
        static_cast<unsigned>(*day) > DaysInMonth(fullYear, static_cast<unsigned>(*month)))
        return 0;
    return static_cast<double>(DaysFromCivil(fullYear, static_cast<unsigned>(*month),
                                             static_cast<unsigned>(*day)) -
                               kEpochDays);
}

std::string FormatDate(double date, const DateFormat& format) {
    // Years 1..9999 lie within these day numbers.
    if (date == 0 || !std::isfinite(date) || date < -693593 || date >= 2958466) return {};
    std::int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<std::int64_t>(std::trunc(date)) + kEpochDays, y, m, d);
    // A two-digit year is always padded, whatever padDay and padMonth say: 2005 gives "05".
    const std::string year = format.fullYear ? std::to_string(y) : Padded(y % 100, true);
    const std::string month = Padded(m, format.padMonth);
    const std::string day = Padded(d, format.padDay);
    switch (format.order) {
    case DateOrder::MDY: return month + "." + day + "." + year;
    case DateOrder::YMD: return year + "." + month + "." + day;
    case DateOrder::DMY: break;
    }
    return day + "." + month + "." + year;
}

void ReadResourceList(const std::filesystem::path& file, Resources& resources,
                      const DateFormat& format) {
    ReadResourceList(IniFile::Load(file), resources, format);
}

void ReadResourceList(const IniFile& ini, Resources& resources, const DateFormat& format) {
    // Every slot is reset before reading, so a missing section leaves an empty record rather than
    // the caller's old one.
    for (int k = 0; k < rkCount; ++k) {
        const std::string_view section = kResourceSections[k];
        TResourceRec& r = resources[k];
        r = TResourceRec{};
        r.path = ini.ReadString(section, "Path", "");
        const std::string version = ini.ReadString(section, "Version", "");
        if (version.empty()) continue;
        r.version = ParseVersion(version);
        // Only the program adds its build into the low 16 bits: Version "2.10" with Build "37"
        // gives 0x020A0025. A missing Build counts as 0; one that does not parse leaves the
        // version unchanged.
        if (k == rkProgram) {
            const std::string build = ini.ReadString(section, "Build", "");
            if (const auto number = ParseInt32(build.empty() ? std::string_view("0") : build))
                r.version = static_cast<PackedVersion>(static_cast<std::uint32_t>(r.version) +
                                                       static_cast<std::uint32_t>(*number));
        }
        r.date = ParseDate(ini.ReadString(section, "Date", ""), format);
        r.description = ini.ReadString(section, "Description", "");
    }
}

void WriteResourceList(const std::filesystem::path& file, const Resources& resources,
                       const DateFormat& format) {
    IniFile ini = IniFile::Load(file);
    WriteResourceList(ini, resources, format);
    ini.Save(file);
}

void WriteResourceList(IniFile& ini, const Resources& resources, const DateFormat& format) {
    for (int k = 0; k < rkCount; ++k) {
        const std::string_view section = kResourceSections[k];
        const TResourceRec& r = resources[k];
        ini.WriteString(section, "Path", r.path);
        if (k == rkProgram) ini.WriteInteger(section, "Build", r.version & 0xFFFF);
        ini.WriteString(section, "Version", VersionText(r.version));
        ini.WriteString(section, "Date", FormatDate(r.date, format));
        ini.WriteString(section, "Description", r.description);
    }
}

void ReadLanguageList(const std::filesystem::path& file, LanguagePairs& pairs,
                      const CaseFold& fold) {
    pairs.clear();
    std::error_code ec;
    // A size that cannot be read, as for a missing file, does not stop the read; Load then gives
    // an empty model.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kMaxLanguageFileSize) return;
    ReadLanguageList(IniFile::Load(file), pairs, fold);
}

void ReadLanguageList(const IniFile& ini, LanguagePairs& pairs, const CaseFold& fold) {
    pairs.clear();
    const std::int32_t count = ini.ReadInteger("Params", "PairCount", 0);
    std::unordered_set<std::string> directions;  // "from" NUL "to", folded
    // An empty code means no such direction and is accepted uncounted. Otherwise the folded names
    // joined by a NUL form the key, so "en"+"g" and "e"+"ng" stay distinct; a thirty-first
    // direction or a repeat is refused.
    const auto add = [&](const std::string& code, const std::string& from, const std::string& to) {
        if (code.empty()) return true;
        return directions.size() < kMaxLanguageDirections &&
               directions.insert(fold(from) + '\0' + fold(to)).second;
    };
    for (std::int32_t i : NumberedSections(ini, "Pair", count)) {
        const std::string section = Numbered("Pair", i);
        TLanguageRec pair{ini.ReadString(section, "LeftLanguage", ""),
                          ini.ReadString(section, "RightLanguage", ""),
                          ini.ReadString(section, "ToLeftCode", ""),
                          ini.ReadString(section, "ToRightCode", "")};
        // Either direction refused discards every pair read so far; the second side is not checked
        // once the first fails. With FoldAscii, a pair English to Russian followed by one english
        // to RUSSIAN empties the list.
        if (!add(pair.toRightCode, pair.leftLanguage, pair.rightLanguage) ||
            !add(pair.toLeftCode, pair.rightLanguage, pair.leftLanguage)) {
            pairs.clear();
            return;
        }
        pairs.push_back(std::move(pair));
    }
}

void WriteLanguageList(const std::filesystem::path& file, const LanguagePairs& pairs) {
    IniFile ini = IniFile::Load(file);
    WriteLanguageList(ini, pairs);
    ini.Save(file);
}

void WriteLanguageList(IniFile& ini, const LanguagePairs& pairs) {
    ini.WriteInteger("Params", "PairCount", static_cast<std::int64_t>(pairs.size()));
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string section = Numbered("Pair", i);
        ini.WriteString(section, "LeftLanguage", pairs[i].leftLanguage);
        ini.WriteString(section, "RightLanguage", pairs[i].rightLanguage);
        ini.WriteString(section, "ToLeftCode", pairs[i].toLeftCode);
        ini.WriteString(section, "ToRightCode", pairs[i].toRightCode);
    }
}

}  // namespace quill

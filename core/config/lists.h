// The server, resource and language lists kept in INI files beside the program.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

class IniFile;

struct TServerRec {
    std::string path;
    std::int32_t rank = 2147483647;  // lower ranks come first
    bool visited = false;            // run-time state of the server switching, not stored
    bool resourceFailed = false;     // likewise
};
using Servers = std::vector<TServerRec>;

// Maps a path to the form duplicates are compared in; the Windows layer passes a
// locale-aware one.
using CaseFold = std::function<std::string(std::string_view)>;
std::string FoldAscii(std::string_view text);

// Replaces `servers` with the list in the file (empty and duplicate paths skipped), corrects
// `serverIndex` into range and sorts by rank, `serverIndex` following its server.
void ReadServerList(const std::filesystem::path& file, Servers& servers,
                    std::int32_t& serverIndex, const CaseFold& fold = FoldAscii);
// Sections of an older, longer list stay in the file; the count bounds every reader.
void WriteServerList(const std::filesystem::path& file, const Servers& servers);

enum ResourceKind : int {
    rkServerList, rkProgram, rkUserID, rkTranslit, rkLanguages, rkTranslation, rkSupport,
    rkAd1, rkAd2, rkAd3, rkLogo1, rkLogo2, rkLogo3, rkCount
};
extern const std::array<std::string_view, rkCount> kResourceSections;

// Major in bits 24..31, minor in bits 16..23; the program's build in the low 16 bits.
using PackedVersion = std::int32_t;
// "3" -> 3.0, "2.10" -> 2.10; anything else that is not two integers -> 0.
PackedVersion ParseVersion(std::string_view text);
std::string VersionText(PackedVersion version);  // "major.minor"

struct TResourceRec {
    std::string path;
    PackedVersion version = 0;
    double date = 0;  // days since 1899-12-30; 0 = none
    std::string description;
};
using Resources = std::array<TResourceRec, rkCount>;

// The platform's short date order; the separator is always ".".
enum class DateOrder { DMY, MDY, YMD };
struct DateFormat {
    DateOrder order = DateOrder::DMY;
    bool padDay = true;    // "05" rather than "5"
    bool padMonth = true;
    bool fullYear = true;  // four digits rather than two
};
// 0 when empty or not a valid date. Two-digit years fall in 1950..2049.
double ParseDate(std::string_view text, const DateFormat& format = {});
// Empty for 0 or a value outside the years 1..9999; the time of day is dropped.
std::string FormatDate(double date, const DateFormat& format = {});

void ReadResourceList(const std::filesystem::path& file, Resources& resources,
                      const DateFormat& format = {});
void WriteResourceList(const std::filesystem::path& file, const Resources& resources,
                       const DateFormat& format = {});

struct TLanguageRec {
    std::string leftLanguage;
    std::string rightLanguage;
    std::string toLeftCode;   // right -> left; empty = no such direction
    std::string toRightCode;  // left -> right
};
using LanguagePairs = std::vector<TLanguageRec>;

// Six languages make at most 30 directions; a list with more is garbage.
inline constexpr std::size_t kMaxLanguageDirections = 30;
// The most a file of 30 directions written from a reply of at most 1 MiB can weigh, with room
// to spare; a larger Languages.ini is not even parsed.
inline constexpr std::uintmax_t kMaxLanguageFileSize = 2u * 1024u * 1024u;

// Pairs are kept as read, also with empty fields; only sections present in the file count.
// A file with more than kMaxLanguageDirections directions or one direction twice (by case-folded
// language names) gives no pairs; reading it stops at the first sign. So does a file larger than
// kMaxLanguageFileSize, unparsed.
void ReadLanguageList(const std::filesystem::path& file, LanguagePairs& pairs,
                      const CaseFold& fold = FoldAscii);
void WriteLanguageList(const std::filesystem::path& file, const LanguagePairs& pairs);

// Each reader and writer above on a file already in memory: the file forms are these plus the
// file's read and save (and, for the language list, the size bound, which only a file has).
void ReadServerList(const IniFile& ini, Servers& servers, std::int32_t& serverIndex,
                    const CaseFold& fold = FoldAscii);
void WriteServerList(IniFile& ini, const Servers& servers);
void ReadResourceList(const IniFile& ini, Resources& resources, const DateFormat& format = {});
void WriteResourceList(IniFile& ini, const Resources& resources, const DateFormat& format = {});
void ReadLanguageList(const IniFile& ini, LanguagePairs& pairs, const CaseFold& fold = FoldAscii);
void WriteLanguageList(IniFile& ini, const LanguagePairs& pairs);

}  // namespace quill

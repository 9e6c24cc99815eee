// Server, resource and language lists: reading, sorting, versions, dates, damaged files and
// the files we ship.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <random>

#include "config_test_util.h"
#include "core/config/lists.h"

namespace quill {
namespace {

// Builds a Servers.ini text whose ServerCount is passed as raw text so malformed counts can be
// written, followed by one [ServerN] section per entry. Rank is left out when its text is empty,
// and the count need not match the number of sections.
std::string ServersIni(const std::string& count,
                       const std::vector<std::pair<std::string, std::string>>& list) {
    std::string text = "[List]\nServerCount=" + count + "\n";
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += "[Server" + std::to_string(i) + "]\nPath=" + list[i].first + "\n";
        if (!list[i].second.empty()) text += "Rank=" + list[i].second + "\n";
    }
    return text;
}

// Empty paths and paths equal apart from case are dropped, keeping the first; the rest are sorted
// by rank and the index follows its server. An index outside the result becomes 0. A missing or
// non-numeric rank reads as 2147483647 and sections past the count are ignored. A negative or
// non-32-bit count gives an empty list and leaves the index untouched.
TEST(ServerList, ReadSkipsSortsAndKeepsTheIndexOnItsServer) {
    struct Case {
        const char* name;
        std::string file;
        std::int32_t indexBefore;
        std::vector<std::string> paths;
        std::vector<std::int32_t> ranks;
        std::int32_t indexAfter;
    } cases[] = {
        {"duplicates", ServersIni("3", {{"a", "1"}, {"A", "2"}, {"", "3"}}), -1, {"a"}, {1}, 0},
        {"sort", ServersIni("3", {{"r5", "5"}, {"r1", "1"}, {"r3", "3"}}), 0,
         {"r1", "r3", "r5"}, {1, 3, 5}, 2},
        {"index out of range", ServersIni("2", {{"x", "1"}, {"y", "2"}}), 7, {"x", "y"}, {1, 2}, 0},
        // The exchange sort, not a stable one: b lands before a.
        {"ties", ServersIni("3", {{"a", "2"}, {"b", "2"}, {"c", "1"}}), 1, {"c", "b", "a"},
         {1, 2, 2}, 1},
        {"rank default", ServersIni("2", {{"x", ""}, {"y", "no"}}), 0, {"x", "y"},
         {2147483647, 2147483647}, 0},
        {"count bounds", ServersIni("1", {{"x", "1"}, {"y", "0"}}), 0, {"x"}, {1}, 0},
        {"negative count", ServersIni("-1", {{"x", "1"}}), 5, {}, {}, 5},
        {"huge count", ServersIni("2147483647", {{"x", "1"}}), 3, {"x"}, {1}, 0},
        {"count beyond 32 bits", ServersIni("99999999999", {{"x", "1"}}), 3, {}, {}, 3},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        test::WriteFile(dir / "Servers.ini", c.file);
        Servers servers(3);  // replaced, not appended to
        std::int32_t index = c.indexBefore;
        ReadServerList(dir / "Servers.ini", servers, index);
        std::vector<std::string> paths;
        std::vector<std::int32_t> ranks;
        for (const auto& s : servers) paths.push_back(s.path), ranks.push_back(s.rank);
        EXPECT_EQ(paths, c.paths) << c.name;
        EXPECT_EQ(ranks, c.ranks) << c.name;
        // In "ties", index 1 stays 1: the only swap exchanges positions 0 and 2, moving c ahead of
        // a and leaving b in the middle.
        EXPECT_EQ(index, c.indexAfter) << c.name;
    }
}

// The O(n log n) order equals the exchange sort's on random ranks full of ties, with the
// index following its server; a long list keeps that order too.
TEST(ServerList, OrderIsTheExchangeSortsAtAnyLength) {
    test::TempDir dir;
    std::mt19937 random(5);
    for (int n : {2, 7, 40, 300}) {
        std::vector<std::pair<std::string, std::string>> list;
        Servers expected;
        for (int i = 0; i < n; ++i) {
            // Ranks from -2 to 2 give many ties and negative values, where a stable sort and the
            // exchange sort would differ.
            const int rank = static_cast<int>(random() % 5) - 2;
            list.emplace_back("s" + std::to_string(i), std::to_string(rank));
            expected.push_back({"s" + std::to_string(i), rank});
        }
        // A random start index within the list checks that the index follows its server through
        // every swap.
        const auto start = static_cast<std::int32_t>(random() % n);
        std::int32_t expectedIndex = start;
        // Reference exchange sort: each position i is swapped with any later k of smaller rank, so
        // a tied server can jump over its equal. The tracked index moves to wherever its server
        // goes.
        for (int i = 0; i + 1 < n; ++i)
            for (int k = i + 1; k < n; ++k)
                if (expected[k].rank < expected[i].rank) {
                    std::swap(expected[i], expected[k]);
                    if (expectedIndex == i) expectedIndex = k;
                    else if (expectedIndex == k) expectedIndex = i;
                }
        test::WriteFile(dir / "Servers.ini", ServersIni(std::to_string(n), list));
        Servers servers;
        std::int32_t index = start;
        ReadServerList(dir / "Servers.ini", servers, index);
        ASSERT_EQ(servers.size(), static_cast<std::size_t>(n));
        // Paths are compared because each server's path is distinct, while ranks alone cannot tell
        // tied servers apart.
        for (int i = 0; i < n; ++i) EXPECT_EQ(servers[i].path, expected[i].path) << n << " " << i;
        EXPECT_EQ(index, expectedIndex) << n;
    }
}

// The default folding keeps bytes 0xC0 and 0xE0 apart, so both servers stay. The given fold adds
// 0x20 to bytes from 0xC0 to 0xDF, turning the first path into the second, so the duplicate is
// dropped.
TEST(ServerList, DuplicatesUseTheGivenFolding) {
    test::TempDir dir;
    test::WriteFile(dir / "Servers.ini", ServersIni("2", {{"\xC0", "1"}, {"\xE0", "2"}}));
    Servers servers;
    std::int32_t index = 0;
    ReadServerList(dir / "Servers.ini", servers, index);
    EXPECT_EQ(servers.size(), 2u);
    const CaseFold cp1251 = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (static_cast<unsigned char>(c) >= 0xC0 && static_cast<unsigned char>(c) < 0xE0)
                c = static_cast<char>(c + 0x20);
        return out;
    };
    ReadServerList(dir / "Servers.ini", servers, index, cp1251);
    EXPECT_EQ(servers.size(), 1u);
}

// Writing one server sets the count to 1 and rewrites [Server0]. The old [Server2] and the leading
// comment remain in the file, and the count keeps the reader from seeing that stale section.
TEST(ServerList, WriteLeavesStaleSectionsThatTheCountHides) {
    test::TempDir dir;
    const auto file = dir / "Servers.ini";
    test::WriteFile(file, "; ours\n" + ServersIni("3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    WriteServerList(file, {{"http://new/", 4}});
    Servers servers;
    std::int32_t index = 0;
    ReadServerList(file, servers, index);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].path, "http://new/");
    EXPECT_EQ(servers[0].rank, 4);
    const std::string text = ReadWholeFile(file);
    EXPECT_NE(text.find("; ours\r\n"), std::string::npos);
    EXPECT_NE(text.find("[Server2]\r\nPath=c\r\n"), std::string::npos);
}

// The major number goes in the top byte and the minor in the next, so "2.10" is 2<<24 plus 10<<16.
// Anything other than one or two numbers, or a dot with nothing on one side, gives 0; blanks
// around the parts are allowed. VersionText prints only major.minor, dropping the low 16 bits,
// here build 17.
TEST(ResourceList, Versions) {
    const std::pair<const char*, PackedVersion> cases[] = {
        {"3", 3 << 24}, {"2.10", (2 << 24) + (10 << 16)}, {"1.2.3", 0}, {"x", 0}, {"2.", 0},
        {".5", 0}, {" 1 . 7 ", (1 << 24) + (7 << 16)},
        {"255.255", static_cast<PackedVersion>(0xFFFF0000u)},
    };
    for (auto [text, version] : cases) EXPECT_EQ(ParseVersion(text), version) << text;
    EXPECT_EQ(VersionText((2 << 24) + (10 << 16) + 17), "2.10");
    EXPECT_EQ(VersionText(static_cast<PackedVersion>(0xFFFF0000u)), "255.255");
}

// Dates are day numbers on which 1.1.1900 is 2 and 31.12.2023 is 45291. The part order comes from
// the format, and a two-digit year 24 reads as 2024. Impossible days, wrong part counts or letters
// give 0.
TEST(ResourceList, Dates) {
    const DateFormat dmy, mdy{DateOrder::MDY}, ymd{DateOrder::YMD};
    struct Case {
        const char* text;
        DateFormat format;
        double date;
    } cases[] = {
        {"31.12.2023", dmy, 45291}, {"12.31.2023", mdy, 45291}, {"2023.12.31", ymd, 45291},
        {"1.1.1900", dmy, 2},       {"05.03.24", dmy, 45356},   {"29.02.2024", dmy, 45351},
        {"29.02.2023", dmy, 0},     {"31.12", dmy, 0},          {"1.1.1.2000", dmy, 0},
        {"", dmy, 0},               {"a.b.c", dmy, 0},          {"0.1.2000", dmy, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDate(c.text, c.format), c.date) << c.text;
    EXPECT_EQ(FormatDate(45356), "05.03.2024");
    // The time of day in .75 is ignored; this format writes the month first, no leading zeros and
    // a two-digit year.
    EXPECT_EQ(FormatDate(45356.75, {DateOrder::MDY, false, false, false}), "3.5.24");
    EXPECT_EQ(FormatDate(45356, ymd), "2024.03.05");
    // Day 0 and an out-of-range number both format as empty.
    EXPECT_EQ(FormatDate(0), "");
    EXPECT_EQ(FormatDate(1e300), "");
}

// Only the program's Build is added into the low 16 bits, so 2.5 build 17 gives
// (2<<24)+(5<<16)+17. Only the program's Description is taken, and Translit's reads empty. An
// empty version, a date like "soon" and a three-part version all read as 0.
TEST(ResourceList, ReadAndWrite) {
    test::TempDir dir;
    const auto file = dir / "Resources.ini";
    test::WriteFile(file,
                    "[Program]\nPath=http://h/program\nVersion=2.5\nBuild=17\nDate=05.03.2024\n"
                    "Description=New\n"
                    "[Translit]\nPath=http://h/translit.ini\nVersion=\nDate=05.03.2024\n"
                    "Description=ignored\n"
                    "[Languages]\nVersion=1.0\nBuild=99\nDate=soon\n"
                    "[Ad1]\nVersion=1.2.3\n");
    Resources r;
    // Set before reading to show that an entry absent from the file is reset rather than kept.
    r[rkLogo3].description = "cleared";
    ReadResourceList(file, r);
    EXPECT_EQ(r[rkProgram].version, (2 << 24) + (5 << 16) + 17);
    EXPECT_EQ(r[rkProgram].date, 45356);
    EXPECT_EQ(r[rkProgram].description, "New");
    EXPECT_EQ(r[rkTranslit].path, "http://h/translit.ini");
    EXPECT_EQ(r[rkTranslit].version, 0);
    EXPECT_EQ(r[rkTranslit].date, 0);
    EXPECT_EQ(r[rkTranslit].description, "");
    EXPECT_EQ(r[rkLanguages].version, 1 << 24);  // "Build" counts only for the program
    EXPECT_EQ(r[rkLanguages].date, 0);
    EXPECT_EQ(r[rkAd1].version, 0);
    EXPECT_EQ(r[rkLogo3].description, "");

    WriteResourceList(file, r);
    Resources again;
    ReadResourceList(file, again);
    EXPECT_EQ(again[rkProgram].version, r[rkProgram].version);
    EXPECT_EQ(again[rkProgram].date, 45356);
    const std::string text = ReadWholeFile(file);
    EXPECT_NE(text.find("[Program]\r\nPath=http://h/program\r\nVersion=2.5\r\nBuild=17\r\n"
                        "Date=05.03.2024\r\n"),
              std::string::npos);
    // An unused entry is still written in full, with version 0 as "0.0" and date 0 as an empty
    // Date.
    EXPECT_NE(text.find("[Logo3]\r\nPath=\r\nVersion=0.0\r\nDate=\r\nDescription=\r\n"),
              std::string::npos);
}

// PairCount 4 covers Pair0 to Pair3. Pair1 has a section without keys and is kept empty, Pair2 has
// no section and is skipped, and Pair4 lies beyond the count. Codes stay as the text that was
// read.
TEST(LanguageList, PairsAreKeptAsRead) {
    test::TempDir dir;
    const auto file = dir / "Languages.ini";
    test::WriteFile(file,
                    "[Params]\nPairCount=4\n"
                    "[Pair0]\nLeftLanguage=English\nRightLanguage=Russian\nToLeftCode=\n"
                    "ToRightCode=131073\n"
                    "[Pair1]\n"
                    "[Pair3]\nLeftLanguage=German\n"
                    "[Pair4]\nLeftLanguage=beyond the count\n");
    LanguagePairs pairs(2);
    ReadLanguageList(file, pairs);
    ASSERT_EQ(pairs.size(), 3u);  // the absent Pair2 would be all empty
    EXPECT_EQ(pairs[0].toRightCode, "131073");
    EXPECT_EQ(pairs[0].toLeftCode, "");
    EXPECT_EQ(pairs[1].leftLanguage, "");
    EXPECT_EQ(pairs[2].leftLanguage, "German");

    // The fields are left, right, to-left code and to-right code; writing one pair replaces the
    // whole list.
    WriteLanguageList(file, {{"English", "French", "65544", "524289"}});
    ReadLanguageList(file, pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].rightLanguage, "French");
    EXPECT_EQ(pairs[0].toLeftCode, "65544");
}

// A file with more directions than six languages make, or one direction twice, gives no pairs;
// reading stops at the first sign, so a huge file costs little.
TEST(LanguageList, AbsurdFilesGiveNoPairs) {
    test::TempDir dir;
    const auto file = dir / "Languages.ini";
    // Builds n pairs Li to R whose to-left and to-right codes are 2i and 2i+1, so each pair counts
    // as two directions. An extra section becomes Pair n and raises the count by one. Fifteen
    // pairs make the thirty directions that six languages allow, so a sixteenth pair with codes is
    // one too many.
    const auto pairsFile = [](int n, const std::string& extra = {}) {
        std::string text = "[Params]\nPairCount=" + std::to_string(n + (extra.empty() ? 0 : 1)) + "\n";
        for (int i = 0; i < n; ++i)
            text += "[Pair" + std::to_string(i) + "]\nLeftLanguage=L" + std::to_string(i) +
                    "\nRightLanguage=R\nToLeftCode=" + std::to_string(2 * i) +
                    "\nToRightCode=" + std::to_string(2 * i + 1) + "\n";
        if (!extra.empty())
            text += "[Pair" + std::to_string(n) + "]\n" + extra;
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        std::size_t pairs;
    } cases[] = {
        {"thirty directions", pairsFile(15), 15},
        {"thirty-one", pairsFile(15, "LeftLanguage=X\nRightLanguage=Y\nToRightCode=1\n"), 0},
        {"a direction twice, other case",
         pairsFile(2, "LeftLanguage=l1\nRightLanguage=r\nToRightCode=9\n"), 0},
        {"a pair without codes is no direction",
         pairsFile(15, "LeftLanguage=X\nRightLanguage=Y\n"), 16},
        {"100,000 pairs", pairsFile(100000), 0},
    };
    for (const Case& c : cases) {
        test::WriteFile(file, c.text);
        // The three pre-filled pairs must be discarded even when the file is rejected.
        LanguagePairs pairs(3);
        ReadLanguageList(file, pairs);
        EXPECT_EQ(pairs.size(), c.pairs) << c.name;
    }
}

// Every file goes through all three readers: random bytes, huge, negative or non-32-bit counts, a
// truncated key, and 200,000 repeats of the same sections. Each must finish within 3 seconds, give
// at most one server and one pair, and leave every resource version at 0.
TEST(Lists, DamagedFilesReadAsEmptyQuickly) {
    test::TempDir dir;
    std::mt19937 random(11);
    std::string junk(50u << 20, '\0');
    for (std::size_t i = 0; i + 4 <= junk.size(); i += 4) {
        const std::uint32_t word = random();
        std::memcpy(&junk[i], &word, 4);
    }
    std::string repeated;
    // Only the first [Pair1] and [Server1] count; with index 0 and 2 missing, a count of 3 yields
    // at most one entry.
    for (int i = 0; i < 200000; ++i) repeated += "[Pair1]\nLeftLanguage=x\n[Server1]\nPath=p\n";
    const std::string files[] = {
        junk,
        "[List]\nServerCount=2147483647\n[Params]\nPairCount=2147483647\n",
        "[List]\nServerCount=-1\n[Params]\nPairCount=-1\n[Server0]\nPath=x\n[Pair0]\n",
        "[List]\nServerCount=99999999999\n[Params]\nPairCount=99999999999\n[Server0]\nPath=x\n",
        "[List]\nServerCount=3\n[Server0]\nPa",
        "[List]\nServerCount=3\n" + repeated,
        "[Params]\nPairCount=3\n" + repeated,
    };
    for (const std::string& content : files) {
        test::WriteFile(dir / "f.ini", content);
        const auto start = std::chrono::steady_clock::now();
        Servers servers;
        std::int32_t index = -1;
        ReadServerList(dir / "f.ini", servers, index);
        Resources resources;
        ReadResourceList(dir / "f.ini", resources);
        LanguagePairs pairs;
        ReadLanguageList(dir / "f.ini", pairs);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  3.0);
        EXPECT_LE(servers.size(), 1u);
        EXPECT_LE(pairs.size(), 1u);
        for (const auto& r : resources) EXPECT_EQ(r.version, 0);
    }
}

// The lists shipped with the program agree with the direction codes' language bits.
TEST(Lists, ShippedFiles) {
    // The shipped lists are read from the data folder two levels above QUILLON_TEST_DATA.
    const auto data = std::filesystem::path(QUILLON_TEST_DATA) / ".." / ".." / "data";
    Servers servers;
    std::int32_t index = -1;
    ReadServerList(data / "Servers.ini", servers, index);
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].path, "http://127.0.0.1:8080/");
    EXPECT_EQ(servers[0].rank, 1);

    Resources resources;
    ReadResourceList(data / "Resources.ini", resources);
    for (const auto& r : resources) {
        EXPECT_TRUE(r.path.starts_with("http://127.0.0.1:8080/")) << r.path;
        EXPECT_NE(r.version, 0);
    }
    // Version 3.0 with build 11 packs as (3<<24)+11.
    EXPECT_EQ(resources[rkProgram].version, (3 << 24) + 11);

    // Each language is one bit, and a direction's code is the source bit plus the target bit
    // shifted 16 left. For example, English to Russian is 1 | 2<<16 = 131073, the value used in
    // PairsAreKeptAsRead.
    const std::map<std::string, int> bits = {{"English", 1}, {"Russian", 2}, {"German", 4},
                                             {"French", 8},  {"Italian", 16}, {"Spanish", 32}};
    LanguagePairs pairs;
    ReadLanguageList(data / "Languages.ini", pairs);
    EXPECT_GE(pairs.size(), 5u);
    for (const auto& p : pairs) {
        ASSERT_TRUE(bits.contains(p.leftLanguage) && bits.contains(p.rightLanguage));
        const int left = bits.at(p.leftLanguage), right = bits.at(p.rightLanguage);
        EXPECT_EQ(p.toRightCode, std::to_string(left | right << 16));
        EXPECT_EQ(p.toLeftCode, std::to_string(right | left << 16));
    }
}

}  // namespace
}  // namespace quill
